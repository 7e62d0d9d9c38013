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
// literal's alphabet (digits, hexadecimal letters, 'x', '.' and ':') can
// reach a request line.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace zmq {

// The longest address text read: its field holds 67 bytes and a NUL.
constexpr int kAddressTextMax = 67;

// True when `text` is a numeric IPv4 or IPv6 address of a host and `port`
// is 1 to 65535; *out then holds the family, the address bytes and the
// port.
//   IPv4: inet_addr's forms, by this library's own reading so that every
//     platform agrees: one to four numbers joined by dots, each decimal,
//     octal (leading 0) or hexadecimal (0x, 0X); every number but the last
//     is one byte, the last fills the bytes left ("127.1", "0x7f.0.0.1",
//     "2130706433" and "127.000.000.001" are all 127.0.0.1). The text
//     255.255.255.255 (inet_addr's "no address") is none.
//   IPv6: the text forms of RFC 4291, section 2.2: eight groups of 1 to 4
//     hexadecimal digits, one "::" for a run of zero groups, and a dotted
//     decimal IPv4 tail in place of the last two groups; no zone, no
//     brackets. An IPv4-mapped address (::ffff:a.b.c.d) gives the IPv4
//     host it names (family V4), to be reached with an IPv4 socket.
//   The unspecified addresses 0.0.0.0 and :: (in any form) name no host.
// The whole text is the address: no blank, sign, port or line end around
// it. `text` is read up to its NUL and at most kAddressTextMax bytes (a
// longer text fails); null fails. On failure *out is cleared.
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
