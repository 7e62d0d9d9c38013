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

// "d.d.d.d" in decimal without leading zeros, exactly [p, end): the
// dotted tail of an IPv6 text.
bool parseDottedTail(const char* p, const char* end, std::uint8_t out[4]) {
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (p == end || *p != '.') return false;
            ++p;
        }
        const char* first = p;
        int value = 0;
        while (p != end && p - first < 3 && *p >= '0' && *p <= '9')
            value = value * 10 + (*p++ - '0');
        const long digits = p - first;
        if (digits == 0 || value > 255 || (digits > 1 && *first == '0')) return false;
        out[part] = static_cast<std::uint8_t>(value);
    }
    return p == end;
}

// One number of an inet_addr text from p on: decimal, octal after a
// leading 0, hexadecimal after 0x or 0X (at least one digit after it).
// false when no digit came, a digit is outside the base, or the value
// passes 32 bits; *p then stands after the number.
bool inetNumber(const char*& p, const char* end, std::uint32_t* value) {
    int base = 10;
    if (p != end && *p == '0') {
        base = 8;
        if (end - p >= 2 && (p[1] == 'x' || p[1] == 'X')) {
            base = 16;
            p += 2;
        }
    }
    std::uint64_t v = 0;
    const char* first = p;
    for (; p != end; ++p) {
        const int d = hexDigit(*p);
        if (d < 0 || (base != 16 && d > 9)) break;
        if (d >= base) return false;
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        if (v > 0xFFFFFFFFu) return false;
    }
    *value = static_cast<std::uint32_t>(v);
    return p != first;
}

// inet_addr's grammar, exactly [p, end): one to four numbers joined by
// dots; every number but the last is one byte, the last fills the bytes
// left ("127.1" is 127.0.0.1, "2130706433" too). 255.255.255.255 is what
// inet_addr reports for no address, so it is none here either.
bool parseInetAddr(const char* p, const char* end, std::uint8_t out[4]) {
    std::uint32_t address = 0;
    for (int part = 0;; ++part) {
        std::uint32_t value = 0;
        if (!inetNumber(p, end, &value)) return false;
        if (p == end) {
            const int left = 4 - part;  // bytes the last number fills
            if (left < 4 && value >> (8 * left) != 0) return false;
            address |= value;
            break;
        }
        if (*p != '.' || part == 3 || value > 255) return false;
        ++p;
        address |= value << (8 * (3 - part));
    }
    if (address == 0xFFFFFFFFu) return false;
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(address >> (8 * (3 - i)));
    return true;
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
        unsigned value = 0;
        while (p != end && p - first < 5 && hexDigit(*p) >= 0) value = value * 16 + hexDigit(*p++);
        if (p != end && *p == '.') {
            // The dotted tail ends the text and stands for two groups.
            std::uint8_t v4[4];
            if (n > 6 || !parseDottedTail(first, end, v4)) return false;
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
        const int at = i < head ? i : 8 - (n - i);
        out[2 * at] = static_cast<std::uint8_t>(groups[i] >> 8);
        out[2 * at + 1] = static_cast<std::uint8_t>(groups[i] & 0xFF);
    }
    return true;
}

// An IPv4-mapped IPv6 address (::ffff:a.b.c.d) names an IPv4 host: it is
// connected as that host, with an IPv4 socket, since an IPv6 socket
// reaches it on Linux and not on Windows (IPV6_V6ONLY is on there).
void unmapIPv4(plat::SockAddr* a) {
    static const std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (a->family != plat::Family::V6 ||
        std::memcmp(a->bytes, kMappedPrefix, sizeof(kMappedPrefix)) != 0) {
        return;
    }
    std::uint8_t v4[4];
    std::memcpy(v4, a->bytes + 12, sizeof(v4));
    std::memset(a->bytes, 0, sizeof(a->bytes));
    std::memcpy(a->bytes, v4, sizeof(v4));
    a->family = plat::Family::V4;
}

// 0.0.0.0 and :: name no host: Linux connects them to the local host,
// Windows refuses them.
bool isUnspecified(const plat::SockAddr& a) {
    const std::size_t n = a.family == plat::Family::V4 ? 4 : 16;
    for (std::size_t i = 0; i < n; ++i) {
        if (a.bytes[i] != 0) return false;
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
    bool parsed = parseInetAddr(text, end, out->bytes);
    if (!parsed && (parsed = parseIPv6(text, end, out->bytes))) {
        out->family = plat::Family::V6;
        unmapIPv4(out);
    }
    if (!parsed || isUnspecified(*out)) {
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
