// Address texts: the check every address passes before the library connects
// to it, the IPv6-literal test and the copy of a fixed address field as a
// text.
//
// The check is the one an address passes before the library connects to it
// or names it to a proxy: portal entries, gateway entries and the proxy
// machine's own address alike, on every connection (direct, SOCKS 4,
// SOCKS 5, HTTP CONNECT, the speed probe, the gateway walk). Addresses come
// from the caller's records and from portal answers; only numeric literals
// pass, so no text is ever resolved as a host name, and no byte outside a
// literal's alphabet (digits, hexadecimal letters, '.' and ':') can reach a
// request line.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace zmq {

// The longest address text read: its field holds 67 bytes and a NUL.
constexpr int kAddressTextMax = 67;

// True when `text` is a numeric IPv4 or IPv6 address and `port` is 1 to
// 65535; *out then holds the family, the address bytes and the port.
//   IPv4: four decimal numbers 0 to 255 joined by dots, without leading
//     zeros (not the short, octal or hexadecimal forms inet_addr takes,
//     which would name another address than the text seems to).
//   IPv6: the text forms of RFC 4291, section 2.2: eight groups of 1 to 4
//     hexadecimal digits, one "::" for a run of zero groups, and a dotted
//     IPv4 tail in place of the last two groups; no zone, no brackets.
// Nothing else is accepted: no blank, sign, port or line end around it.
// `text` is read up to its NUL and at most kAddressTextMax bytes (a longer
// text fails); null fails. On failure *out is cleared.
bool numericEndpoint(const char* text, std::int32_t port, plat::SockAddr* out);

// A colon and, after it, another colon. Reads at most 127 bytes.
bool isIPv6Literal(const char* text);

// An address field of a record (68 bytes, not always NUL-terminated) as a
// NUL-terminated text: its first kAddressTextMax bytes, whatever follows
// them.
class AddressText {
public:
    explicit AddressText(const char* field);
    const char* c_str() const { return text_; }

private:
    char text_[kAddressTextMax + 1];
};

}  // namespace zmq
