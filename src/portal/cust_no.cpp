#include "portal/cust_no.h"

#include <cstring>

namespace zmq {

namespace {

constexpr std::size_t kMaxCustNo = 63;

bool isNameByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalsNoCase(const char* a, std::size_t n, const char* b) {
    if (std::strlen(b) != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (upper(a[i]) != b[i]) return false;
    }
    return true;
}

// Windows opens a device for these names whatever the directory. The forms
// with an extension, trailing blanks or a superscript digit, and CONIN$ and
// CONOUT$, need a byte that isNameByte refuses, so only the bare names are
// left to check.
bool isDeviceName(const char* name, std::size_t n) {
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
    for (const char* d : kDevices) {
        if (equalsNoCase(name, n, d)) return true;
    }
    if (n == 4 && name[3] >= '1' && name[3] <= '9') {
        return equalsNoCase(name, 3, "COM") || equalsNoCase(name, 3, "LPT");
    }
    return false;
}

}  // namespace

bool isUsableCustNo(const char* CustNo) {
    if (CustNo == nullptr) return false;
    const std::size_t n = strnlen(CustNo, kMaxCustNo + 1);
    if (n == 0 || n > kMaxCustNo) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!isNameByte(static_cast<unsigned char>(CustNo[i]))) return false;
    }
    return !isDeviceName(CustNo, n);
}

}  // namespace zmq
