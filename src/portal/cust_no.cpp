#include "portal/cust_no.h"

#include <cctype>
#include <cstring>

namespace zmq {

namespace {

constexpr std::size_t kMaxCustNo = 63;

bool equalsNoCase(const char* a, std::size_t n, const char* b) {
    if (std::strlen(b) != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    }
    return true;
}

// The part before the first dot, as Windows reads device names ("con.txt"
// is the console too). Trailing blanks of that part are ignored as well.
bool isDeviceName(const char* name) {
    std::size_t n = std::strcspn(name, ".");
    while (n > 0 && name[n - 1] == ' ') --n;
    // CONIN$ and CONOUT$ open the console: a read would wait for a key.
    static const char* const kFixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* d : kFixed) {
        if (equalsNoCase(name, n, d)) return true;
    }
    // COM1-9 and LPT1-9, and with the superscript digits 1, 2, 3 of code
    // page 1252 (0xB9, 0xB2, 0xB3), which Windows reads as the same ports.
    const unsigned char last = n == 4 ? static_cast<unsigned char>(name[3]) : 0;
    if ((last >= '1' && last <= '9') || last == 0xB9 || last == 0xB2 || last == 0xB3) {
        return equalsNoCase(name, 3, "COM") || equalsNoCase(name, 3, "LPT");
    }
    return false;
}

}  // namespace

bool isUsableCustNo(const char* CustNo) {
    if (CustNo == nullptr) return false;
    std::size_t n = strnlen(CustNo, kMaxCustNo + 1);
    if (n == 0 || n > kMaxCustNo) return false;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(CustNo[i]);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':' || c == '|') return false;
    }
    // Windows drops trailing dots and blanks from a file name, so "801."
    // and "801 " would name customer 801's file ("." and ".." included).
    if (CustNo[n - 1] == '.' || CustNo[n - 1] == ' ') return false;
    return !isDeviceName(CustNo);
}

}  // namespace zmq
