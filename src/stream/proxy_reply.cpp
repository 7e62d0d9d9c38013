#include "stream/proxy_reply.h"

namespace zmq {

// SOCKS5 reply (RFC 1928, section 6):
//
//   +-----+-----+-----+------+----------+----------+
//   | VER | REP | RSV | ATYP | BND.ADDR | BND.PORT |
//   +-----+-----+-----+------+----------+----------+
//   |  1  |  1  |  1  |  1   | variable |    2     |
//   +-----+-----+-----+------+----------+----------+
//
//   ATYP 1: BND.ADDR is 4 bytes; 4: 16 bytes; 3: one length byte n, then n
//   bytes of name.
int socks5ReplyLength(const unsigned char* reply, int len) {
    if (len < 4) return 0;
    switch (reply[3]) {
        case 1:
            return 4 + 4 + 2;
        case 4:
            return 4 + 16 + 2;
        case 3:
            if (len < kSocks5ReplyHead) return 0;
            return 4 + 1 + reply[4] + 2;
        default:
            return -1;
    }
}

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// Status line (RFC 9112, section 4):
//
//   H T T P / 1 . x SP d d d ( SP reason ) CR LF
//   0             7 8  9  11 12
int httpStatusCode(const char* text, int len) {
    static const char kVersion[] = "HTTP/1.";
    constexpr int kVersionLen = sizeof(kVersion) - 1;
    // Version, digit, space, three digits, and what ends them.
    if (len < kVersionLen + 6) return -1;
    for (int i = 0; i < kVersionLen; ++i) {
        if (text[i] != kVersion[i]) return -1;
    }
    if (!isDigit(text[7]) || text[8] != ' ') return -1;
    if (!isDigit(text[9]) || !isDigit(text[10]) || !isDigit(text[11])) return -1;
    const char after = text[12];
    if (after != ' ' && after != '\r' && after != '\n') return -1;
    // The line must be complete: a status line cut by the buffer is not one.
    int i = 12;
    while (i < len && text[i] != '\n') ++i;
    if (i == len) return -1;
    return (text[9] - '0') * 100 + (text[10] - '0') * 10 + (text[11] - '0');
}

int httpHeaderEnd(const char* text, int len) {
    for (int i = 0; i < len; ++i) {
        if (text[i] != '\n') continue;
        if (i + 1 < len && text[i + 1] == '\n') return i + 2;
        if (i + 2 < len && text[i + 1] == '\r' && text[i + 2] == '\n') return i + 3;
    }
    return 0;
}

int httpHeaderReadAhead(const char* text, int len) {
    // After "...\n" the block ends with "\n"; after "...\n\r" with "\n";
    // otherwise the shortest ending is "\n\n".
    if (len >= 1 && text[len - 1] == '\n') return 1;
    if (len >= 2 && text[len - 2] == '\n' && text[len - 1] == '\r') return 1;
    return 2;
}

}  // namespace zmq
