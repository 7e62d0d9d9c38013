// The pure pieces of the proxy dialogues: the SOCKS5 reply length by
// address type, and the HTTP status line and header block end, each as a
// table.
#include "stream/proxy_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A whole reply is 4 fixed bytes, the address and a 2-byte port: type 1 gives 4 + 4 + 2 = 10, type
// 4 gives 4 + 16 + 2 = 22, and type 3 adds its own length byte, so 4 + 1 + n + 2 = 7 + n.
TEST(Socks5Reply, LengthByAddressType) {
    struct Case {
        std::string reply;  // the bytes that arrived so far
        // 0 means the bytes so far cannot settle the length yet; -1 means the address type is none
        // of 1, 3 and 4.
        int length;
    } const cases[] = {
        {std::string("\x05\x00\x00\x01", 4), 10},
        {std::string("\x05\x00\x00\x04", 4), 22},
        {std::string("\x05\x00\x00\x03\x09", 5), 7 + 9},
        {std::string("\x05\x00\x00\x03\x00", 5), 7},
        {std::string("\x05\x00\x00\x03\xff", 5), 7 + 255},
        {std::string("\x05\x00\x00\x03", 4), 0},  // length byte not yet here
        {std::string("\x05\x00\x00", 3), 0},
        {std::string(), 0},
        {std::string("\x05\x00\x00\x00\x00", 5), -1},
        {std::string("\x05\x00\x00\x02\x00", 5), -1},
        {std::string("\x05\x00\x00\x07\x00", 5), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.reply));
        // The bytes go in as unsigned, so a domain length of 0xff counts as 255 and not as a
        // negative number.
        EXPECT_EQ(zmq::socks5ReplyLength(reinterpret_cast<const unsigned char*>(c.reply.data()),
                                         static_cast<int>(c.reply.size())),
                  c.length);
    }
}

// A code is given only for "HTTP/1.", one digit, one blank and exactly three digits, on a line
// already ended by a line feed, with or without a carriage return; the reason text may be missing.
// Everything else gives -1.
TEST(HttpReply, StatusCode) {
    struct Case {
        std::string head;
        int status;
    } const cases[] = {
        {"HTTP/1.0 200 Connection established\r\n\r\n", 200},
        {"HTTP/1.1 200 Connection established\r\n\r\n", 200},
        {"HTTP/1.1 204\r\n", 204},
        {"HTTP/1.1 407 Proxy Authentication Required\r\nX: y\r\n\r\n", 407},
        {"HTTP/1.0 503 x\n", 503},
        {"HTTP/1.9 299 \r\n", 299},
        {"HTTP/1.1 200 Connection established", -1},  // line not complete
        {"HTTP/2 200\r\n\r\n", -1},
        {"HTTP/1.1 20\r\n\r\n", -1},
        {"HTTP/1.1 2000 OK\r\n", -1},
        // Each of the three must be a digit.
        {"HTTP/1.1 x00 OK\r\n", -1},
        {"HTTP/1.1 2x0 OK\r\n", -1},
        {"HTTP/1.1 20x OK\r\n", -1},
        {"HTTP/1.x 200 OK\r\n", -1},
        {"http/1.1 200 OK\r\n", -1},
        {"HTTP/1.1  200 OK\r\n", -1},
        {" HTTP/1.1 200 OK\r\n", -1},
        {"ICY 200 OK\r\n", -1},
        {std::string("\x00\x5a\x00\x00\x00\x00\x00\x00\r\n", 10), -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.head));
        EXPECT_EQ(zmq::httpStatusCode(c.head.data(), static_cast<int>(c.head.size())), c.status);
    }
}

TEST(HttpReply, HeaderEndAndReadAhead) {
    struct Case {
        std::string text;
        // Count of bytes up to and including the empty line, 0 while it has not arrived: 15
        // characters of status line plus two CR LF pairs make 19, and "frame" behind them does not
        // count.
        int end;        // httpHeaderEnd
        // The fewest bytes that could still complete the block: 1 after a line feed, or after a
        // line feed and CR, otherwise 2, since two bare line feeds may follow.
        int readAhead;  // httpHeaderReadAhead, when the block has not ended
    } const cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", 19, 0},
        {"HTTP/1.1 200 OK\r\n\r\nframe", 19, 0},
        {"HTTP/1.1 200 OK\n\n", 17, 0},
        {"HTTP/1.1 200 OK\r\nA: b\r\n\r\n", 25, 0},
        {"HTTP/1.1 200 OK\n\r\n", 18, 0},
        {"HTTP/1.1 200 OK\r\n\r", 0, 1},
        {"HTTP/1.1 200 OK\r\n", 0, 1},
        {"HTTP/1.1 200 OK\r", 0, 2},
        {"HTTP/1.1 200 OK", 0, 2},
        {"\r\n\r\n", 4, 0},
        {"", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const int len = static_cast<int>(c.text.size());
        EXPECT_EQ(zmq::httpHeaderEnd(c.text.data(), len), c.end);
        if (c.end == 0) {
            EXPECT_EQ(zmq::httpHeaderReadAhead(c.text.data(), len), c.readAhead);
        }
    }
}

// Reading a head in the pieces that httpHeaderReadAhead allows ends exactly
// at the empty line, whatever follows it.
TEST(HttpReply, ReadAheadNeverPassesTheEnd) {
    const std::string answers[] = {
        "HTTP/1.1 200 Connection established\r\n\r\nKEYFRAME",
        "HTTP/1.0 200 OK\r\nProxy-agent: tinyproxy/1.11.1\r\n\r\n\r\n\r\n",
        "HTTP/1.1 200 OK\n\nKEY",
        "HTTP/1.1 200 OK\n\r\nKEY",
        "HTTP/1.1 200 OK\r\n\n\n",
    };
    for (const std::string& a : answers) {
        SCOPED_TRACE(testing::PrintToString(a));
        const int want = zmq::httpHeaderEnd(a.data(), static_cast<int>(a.size()));
        ASSERT_GT(want, 0);
        int len = 0;
        // For "HTTP/1.1 200 OK\n\nKEY" the steps of 2 reach 16, just behind the first line feed;
        // the next step is 1 and stops at 17, before "KEY".
        while (zmq::httpHeaderEnd(a.data(), len) == 0) {
            len += zmq::httpHeaderReadAhead(a.data(), len);
            // Bytes behind the empty line already belong to the tunnel, so even one step too far
            // would swallow some of them.
            ASSERT_LE(len, want);
        }
        EXPECT_EQ(len, want);
    }
}

}  // namespace
