/*
 * Turns address text into bytes with parsers that work on a pointer range and succeed only when
 * they consume all of it. numericEndpoint finds the end of the text, tries IPv4 first and then
 * IPv6, whose parser hands a dotted tail back to the IPv4 one. No state is kept between calls.
 */
#include "text/address.h"

#include <cstring>

namespace zmq {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "d.d.d.d", exactly [p, end).
bool parseIPv4(const char* p, const char* end, std::uint8_t out[4]) {
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (p == end || *p != '.') return false;
            ++p;
        }
        const char* first = p;
        int value = 0;
        // Stopping after three digits keeps value at 999 or less; a fourth digit stays at p and
        // fails the next dot test or the final end test.
        while (p != end && p - first < 3 && *p >= '0' && *p <= '9')
            value = value * 10 + (*p++ - '0');
        const long digits = p - first;
        // A lone "0" passes, while "01" fails for its leading zero.
        if (digits == 0 || value > 255 || (digits > 1 && *first == '0')) return false;
        out[part] = static_cast<std::uint8_t>(value);
    }
    return p == end;
}

// RFC 4291 text form, exactly [p, end).
bool parseIPv6(const char* p, const char* end, std::uint8_t out[16]) {
    std::uint16_t groups[8] = {};
    int n = 0;
    int gap = -1;  // index of the first group after "::"
    if (end - p >= 2 && p[0] == ':' && p[1] == ':') {
        gap = 0;
        p += 2;
    }
    while (p != end) {
        const char* first = p;
        // Up to five digits are taken so that a group such as "12345" is seen to be too long
        // below.
        unsigned value = 0;
        while (p != end && p - first < 5 && hexDigit(*p) >= 0) value = value * 16 + hexDigit(*p++);
        if (p != end && *p == '.') {
            // The dotted tail ends the text and stands for two groups.
            std::uint8_t v4[4];
            // The tail fills two groups, so at most six may come before it. It is parsed again
            // from first, because its leading digits were read as hexadecimal.
            if (n > 6 || !parseIPv4(first, end, v4)) return false;
            groups[n++] = static_cast<std::uint16_t>(v4[0] << 8 | v4[1]);
            groups[n++] = static_cast<std::uint16_t>(v4[2] << 8 | v4[3]);
            p = end;
            break;
        }
        const long digits = p - first;
        if (digits == 0 || digits > 4 || n == 8) return false;
        groups[n++] = static_cast<std::uint16_t>(value);
        if (p == end) break;
        if (*p++ != ':' || p == end) return false;  // a group ends in ':' only inside
        if (*p == ':') {
            if (gap >= 0) return false;
            gap = n;
            ++p;
        }
    }
    // "::" stands for at least one zero group.
    if (gap < 0 ? n != 8 : n > 7) return false;
    std::memset(out, 0, 16);
    const int head = gap < 0 ? n : gap;
    for (int i = 0; i < n; ++i) {
        // Groups after the gap are aligned to the end: "1::2" has n = 2 and gap = 1, so group 0
        // stays at 0 and group 1 goes to 8 - (2 - 1) = 7.
        const int at = i < head ? i : 8 - (n - i);
        out[2 * at] = static_cast<std::uint8_t>(groups[i] >> 8);
        out[2 * at + 1] = static_cast<std::uint8_t>(groups[i] & 0xFF);
    }
    return true;
}

}  // namespace

bool numericEndpoint(const char* text, std::int32_t port, plat::SockAddr* out) {
    *out = plat::SockAddr{};
    if (text == nullptr || port < 1 || port > 65535) return false;
    const void* nul = std::memchr(text, '\0', kAddressTextMax + 1);
    if (nul == nullptr) return false;
    const char* end = static_cast<const char*>(nul);
    if (parseIPv4(text, end, out->bytes)) {
        out->family = plat::Family::V4;
    } else if (parseIPv6(text, end, out->bytes)) {
        // A failed IPv4 attempt may have left bytes behind; a successful IPv6 parse overwrites all
        // 16.
        out->family = plat::Family::V6;
    } else {
        *out = plat::SockAddr{};
        return false;
    }
    out->port = static_cast<std::uint16_t>(port);
    return true;
}

bool isIPv6Literal(const char* text) {
    if (text == nullptr) return false;
    const std::size_t n = strnlen(text, 127);
    const void* first = std::memchr(text, ':', n);
    if (first == nullptr) return false;
    const std::size_t after = static_cast<std::size_t>(static_cast<const char*>(first) - text) + 1;
    // This only looks for colons, so a true result does not mean that numericEndpoint would accept
    // the text.
    return std::memchr(text + after, ':', n - after) != nullptr;
}

AddressText::AddressText(const char* field) {
    // Copies the full count even past a NUL, so the field must have that many readable bytes.
    std::memcpy(text_, field, kAddressTextMax);
    text_[kAddressTextMax] = '\0';
}

}  // namespace zmq
