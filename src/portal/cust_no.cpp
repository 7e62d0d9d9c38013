#include "portal/cust_no.h"

namespace zmq {

namespace {

constexpr std::size_t kMaxCustNo = 63;

// ASCII letters, digits, '-' and '_': one table look-up a byte.
struct NameBytes {
    bool ok[256] = {};
    constexpr NameBytes() {
        for (int c = 'A'; c <= 'Z'; ++c) ok[c] = ok[c - 'A' + 'a'] = true;
        for (int c = '0'; c <= '9'; ++c) ok[c] = true;
        ok[static_cast<unsigned char>('-')] = ok[static_cast<unsigned char>('_')] = true;
    }
};
constexpr NameBytes kNameBytes;

// Three letters, of which the caller's are taken in any case.
bool isWord(const char* upperCased, const char* word) {
    return upperCased[0] == word[0] && upperCased[1] == word[1] && upperCased[2] == word[2];
}

// Windows opens a device for these names whatever the directory. The forms
// with an extension, trailing blanks or a superscript digit, and CONIN$ and
// CONOUT$, need a byte that a name refuses, so only the bare names are left
// to check: CON, PRN, AUX, NUL, and COM or LPT with a digit 1 to 9.
bool isDeviceName(const char* name, std::size_t n) {
    if (n != 3 && n != 4) return false;
    char u[3];
    for (int i = 0; i < 3; ++i) {
        const char c = name[i];
        u[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (n == 3) return isWord(u, "CON") || isWord(u, "PRN") || isWord(u, "AUX") || isWord(u, "NUL");
    return name[3] >= '1' && name[3] <= '9' && (isWord(u, "COM") || isWord(u, "LPT"));
}

}  // namespace

std::size_t usableCustNoLength(const char* CustNo) {
    if (CustNo == nullptr) return 0;
    // Read up to the NUL, the first refused byte or the 64th byte, whichever
    // comes first: no further than the number's own bytes.
    std::size_t n = 0;
    while (CustNo[n] != '\0') {
        if (n == kMaxCustNo || !kNameBytes.ok[static_cast<unsigned char>(CustNo[n])]) return 0;
        ++n;
    }
    return n == 0 || isDeviceName(CustNo, n) ? 0 : n;
}

bool isUsableCustNo(const char* CustNo) { return usableCustNoLength(CustNo) != 0; }

}  // namespace zmq
