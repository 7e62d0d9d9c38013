// The base64 encoder of the HTTP proxy's Basic authorisation: the RFC 4648
// vectors, group sizes and bad arguments.
#include "text/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Covers the encoder at two levels: whole inputs through base64Encode, which writes into the
// caller's buffer and reports the length through its last argument, and single groups through
// base64EncodeGroup, which writes four characters or, for a size outside 1 to 3, nothing. Output
// buffers that are compared start out filled with a character no base64 text contains, so a stray
// write shows up.
TEST(Base64, Rfc4648Vectors) {
    struct Case {
        std::string in;
        const char* out;
    } const cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {":", "Og=="},
        {"ab:", "YWI6"},
        {"quro:Pr0xy-pass", "cXVybzpQcjB4eS1wYXNz"},
        {std::string("\x00\xff\xfe", 3), "AP/+"},
        {std::string("\xfb\xff", 2), "+/8="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        char out[64];
        std::memset(out, '#', sizeof(out));
        // Starts at -1, so the empty input passes only if the encoder itself stores a length of 0.
        std::int32_t n = -1;
        ASSERT_TRUE(zmq::base64Encode(reinterpret_cast<const unsigned char*>(c.in.data()),
                                      static_cast<std::int32_t>(c.in.size()), out, &n));
        EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), c.out);
        EXPECT_EQ(out[n], '#');  // no terminating zero written
    }
}

TEST(Base64, GroupSizesAndBadArguments) {
    const unsigned char in[3] = {'M', 'a', 'n'};
    struct Case {
        int size;
        bool ok;
        const char* out;
    } const cases[] = {{3, true, "TWFu"},  {2, true, "TWE="},  {1, true, "TQ=="},
                       {0, false, "????"}, {4, false, "????"}, {-1, false, "????"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // A refused size must leave all four '?' in place, so a partly written group would fail
        // too.
        char out[4] = {'?', '?', '?', '?'};
        EXPECT_EQ(zmq::base64EncodeGroup(in, c.size, out), c.ok);
        EXPECT_EQ(std::string(out, 4), c.out);
    }
    char out[8];
    std::int32_t n = -1;
    EXPECT_FALSE(zmq::base64Encode(in, -1, out, &n));
    EXPECT_EQ(n, 0);
}

}  // namespace
