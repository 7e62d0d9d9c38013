// Parsers of what a proxy sends back, on bytes and a length only (no socket,
// no state), so that they can be fuzzed. Every function reads at most `len`
// bytes and never relies on a terminating zero.
#pragma once

namespace zmq {

// The shortest prefix of a SOCKS5 reply that fixes its length for every
// address type (the domain type's length byte is its fifth byte).
constexpr int kSocks5ReplyHead = 5;
// Longest SOCKS5 reply: a domain of 255 bytes.
constexpr int kSocks5ReplyMax = 7 + 255;

// Total length of a SOCKS5 reply from its first `len` bytes, by its address
// type (fourth byte): 10 for IPv4, 22 for IPv6, 7 + n for a domain of n
// bytes. 0 when `len` is too short to tell; -1 for an unknown address type.
int socks5ReplyLength(const unsigned char* reply, int len);

// The status code of the status line that starts `text`, "HTTP/1.<digit>"
// then one space and three digits followed by a space, CR or LF, when that
// line is complete (ends in LF) within `len`. -1 for anything else.
int httpStatusCode(const char* text, int len);

// Offset just past the empty line that ends an HTTP header block (lines end
// in CR LF or in LF alone), 0 when the block does not end within `len`.
int httpHeaderEnd(const char* text, int len);

// How many bytes may still be received after the `len` bytes of a header
// block that has not ended, without reading past its end: the fewest bytes
// with which it could end (1 or 2). Whatever follows the block belongs to
// the target, not to the proxy.
int httpHeaderReadAhead(const char* text, int len);

}  // namespace zmq
