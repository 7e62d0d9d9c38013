// The encoding library's frames and calling contract. The worked example's
// bytes were computed independently of this code (another ChaCha20-Poly1305
// implementation) and are the ones docs/wire-format.md shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame.h"
#include "morv_encode.h"
#include "morv_server.h"

namespace {

// Pins the bytes of the frames and the behaviour of both ends. A connection runs in order: a
// hello, a key answer sealed under a key derived from the initial text, then requests and answers
// sealed under a key derived from the 32-character session text which the key answer carried. The
// client end is MORV_Encode and MORV_Decode, whose state, number and key text the caller holds;
// the server end is ServerSession. Tests that need fixed or unusual contents seal frames directly.
std::vector<std::uint8_t> unhex(const std::string& h) {
    std::vector<std::uint8_t> out;
    // Two digits make one byte, so "4d56" gives 0x4D, 0x56; the bound i + 1 leaves out an odd last
    // digit.
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Puts the high half of each byte first and uses lower case, the form of the expected strings, so
// results compare as plain text.
std::string hex(const std::uint8_t* p, std::size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

const char kSession[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef";
// Reads as 4d56, version 01, kind 02, number 0, text length 0x20 and the nonce 00 to 0b, 24 bytes
// in all; then come 32 bytes of ciphertext and a 16-byte tag, 72 together.
const char kKeyAnswer[] =
    "4d5601020000000000000020000102030405060708090a0bb72bd1872583edabae2cbf5de456a0ee7e33e623"
    "dfd07b929833a60144f882ae00a5ad8e71e591de700660618f8d235e";
const char kRequest[] =
    "4d560103000000010000000b0c0d0e0f10111213141516176eb41e7f4b179e5ab15d2b85fc3e220b4801aad6"
    "1dc8bd3a9070b6";
const char kAnswer[] =
    "4d560104000000010000000c18191a1b1c1d1e1f2021222374dcff5c8ab4ac79db83ff87a05b4b0a8b8d2537"
    "2b45fb01eca66bc8";

// Gives twelve consecutive byte values, so nonce(12) is 0c to 17. Fixed nonces make the sealed
// bytes repeatable. The request and the answer share one key and so must not share a nonce, hence
// the different starts 12 and 24.
std::vector<std::uint8_t> nonce(int first) {
    std::vector<std::uint8_t> n(12);
    for (int i = 0; i < 12; ++i)
        n[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(first + i);
    return n;
}

TEST(Codec, WorkedExampleKeysAndFrames) {
    ASSERT_TRUE(morv::cryptoInit());
    std::uint8_t kInit[32], kSess[32];
    morv::deriveInitKey("GLOWMIRDGLOWMIRDGLOWMIRD", 24, kInit);
    morv::deriveSessionKey(kSession, kSess);
    EXPECT_EQ(hex(kInit, 32), "67aef75ff9ef50d90b7da89e29e0fabe8bdc6e761a5ad748199265e65c52f060");
    EXPECT_EQ(hex(kSess, 32), "29ebb4988896e3f7b81a277eb8e6ce5c312178803fb077d49ae1a7aa66f8a9df");

    std::uint8_t out[2048];
    int n = morv::sealFrameWithNonce(morv::kKeyAnswer, 0, kInit, nonce(0).data(), kSession, 32, out,
                                     sizeof(out), 32);
    EXPECT_EQ(hex(out, static_cast<std::size_t>(n)), kKeyAnswer);
    n = morv::sealFrameWithNonce(morv::kRequest, 1, kSess, nonce(12).data(), "R|9000|801|", 11, out,
                                 sizeof(out), morv::kMaxRequestBody);
    EXPECT_EQ(hex(out, static_cast<std::size_t>(n)), kRequest);
    n = morv::sealFrameWithNonce(morv::kAnswer, 1, kSess, nonce(24).data(), "A|9000||||Y|", 12, out,
                                 sizeof(out), morv::kMaxAnswerBody);
    EXPECT_EQ(hex(out, static_cast<std::size_t>(n)), kAnswer);
}

TEST(Codec, ClientDecodesTheWorkedExample) {
    std::int32_t state = MORV_STATE_INITIAL, no = 0;
    // key goes in as the initial text and comes back as the session text, so it needs 33 bytes: 32
    // characters and the terminating zero.
    char work[16] = {}, key[33] = "GLOWMIRDGLOWMIRDGLOWMIRD", out[2048];
    std::vector<std::uint8_t> ka = unhex(kKeyAnswer);
    std::int32_t len = static_cast<std::int32_t>(ka.size());
    ASSERT_EQ(
        MORV_Decode(&state, &no, work, key, out, reinterpret_cast<const char*>(ka.data()), &len),
        0);
    EXPECT_EQ(state, MORV_STATE_SESSION);
    EXPECT_STREQ(key, kSession);
    // The session text is delivered in key and not in out, which is why a complete key answer
    // returns 0.
    EXPECT_STREQ(out, "");

    // The decoder compares the frame's number with this one; the worked answer carries 1.
    no = 1;
    std::vector<std::uint8_t> ans = unhex(kAnswer);
    // Byte by byte: -1 until the header is there, -2 until the frame is.
    for (std::size_t i = 1; i < ans.size(); ++i) {
        // The length is passed by pointer, so it is set again before each call and nothing depends
        // on what the previous call left in it.
        len = static_cast<std::int32_t>(i);
        std::int32_t r = MORV_Decode(&state, &no, work, key, out,
                                     reinterpret_cast<const char*>(ans.data()), &len);
        // The header takes 24 bytes. With 23 the text length is not fully known to be usable yet,
        // hence -1; from 24 to 51 bytes the 52-byte frame is merely incomplete, hence -2.
        ASSERT_EQ(r, i < 24 ? -1 : -2) << i;
    }
    len = static_cast<std::int32_t>(ans.size());
    EXPECT_EQ(
        MORV_Decode(&state, &no, work, key, out, reinterpret_cast<const char*>(ans.data()), &len),
        12);
    EXPECT_STREQ(out, "A|9000||||Y|");
}

TEST(Codec, DecoderRefusals) {
    std::vector<std::uint8_t> ans = unhex(kAnswer);
    struct Case {
        const char* name;
        std::size_t byte;  // flipped byte, or npos
        std::int32_t requestNo;
        bool extra;
    } cases[] = {
        {"magic", 0, 1, false},
        {"version", 2, 1, false},
        {"kind", 3, 1, false},
        {"number in header", 7, 1, false},
        {"ciphertext", 30, 1, false},
        {"tag", ans.size() - 1, 1, false},
        {"other request", std::string::npos, 2, false},
        {"trailing byte", std::string::npos, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> f = ans;
        // Flipping the lowest bit turns version 1 into 0, kind 4 into 5 and number 1 into 0. Byte
        // 30 lies in the ciphertext, which spans bytes 24 to 35, so there only the tag check can
        // notice the change.
        if (c.byte != std::string::npos) f[c.byte] ^= 0x01;
        // The header announces 52 bytes and the decoder is handed 53; it must refuse them rather
        // than take the frame and drop the rest.
        if (c.extra) f.push_back(0);
        std::int32_t state = MORV_STATE_SESSION, no = c.requestNo;
        char work[16] = {}, key[33], out[2048];
        std::strcpy(key, kSession);
        std::int32_t len = static_cast<std::int32_t>(f.size());
        EXPECT_EQ(
            MORV_Decode(&state, &no, work, key, out, reinterpret_cast<const char*>(f.data()), &len),
            -3);
    }
}

// The largest answer frame (docs/wire-format.md: 2047 bytes, a body of
// 2007) is decoded whole; a frame one byte longer is refused, and so is its
// header alone, by its length field.
TEST(Codec, LargestAnswerFrameIsTakenAndOneByteMoreIsNot) {
    ASSERT_TRUE(morv::cryptoInit());
    std::uint8_t k[morv::kKeySize];
    morv::deriveSessionKey(kSession, k);
    for (const std::size_t body : {std::size_t{2007}, std::size_t{2008}}) {
        SCOPED_TRACE(body);
        const std::string text(body, 'a');
        std::uint8_t frame[4096];
        // Sealed without the limit, as a peer that breaks it would.
        const int n = morv::sealFrame(morv::kAnswer, 1, k, text.data(), body, frame, sizeof(frame),
                                      sizeof(frame));
        ASSERT_EQ(n, static_cast<int>(body + 40));
        std::int32_t state = MORV_STATE_SESSION, no = 1;
        char work[16] = {}, key[33], out[2048];
        std::strcpy(key, kSession);
        std::int32_t header = 24;
        const std::int32_t headerAlone =
            MORV_Decode(&state, &no, work, key, out, reinterpret_cast<const char*>(frame), &header);
        std::int32_t len = n;
        const std::int32_t whole =
            MORV_Decode(&state, &no, work, key, out, reinterpret_cast<const char*>(frame), &len);
        if (body == 2007) {
            EXPECT_EQ(headerAlone, -2);
            ASSERT_EQ(whole, 2007);
            EXPECT_EQ(std::string(out), text);
        } else {
            EXPECT_EQ(headerAlone, -3);
            EXPECT_EQ(whole, -3);
        }
    }
}

TEST(Codec, KeyAnswerWithoutAPlainSessionKeyIsRefused) {
    // Sealed correctly under the initial key, but the session key text is
    // not 32 characters of A-Z a-z 0-9: the encoder could never use it, so
    // the decoder takes nothing from it.
    const std::string bad[] = {std::string("ABCDEFGHIJKLMNOP\0RSTUVWXYZabcdef", 32),
                               "ABCDEFGHIJKLMNOP|RSTUVWXYZabcdef",
                               "ABCDEFGHIJKLMNOP\xffRSTUVWXYZabcdef"};
    const char* init = "GLOWMIRDGLOWMIRDGLOWMIRD";
    std::uint8_t k[morv::kKeySize];
    morv::deriveInitKey(init, std::strlen(init), k);
    for (const std::string& text : bad) {
        SCOPED_TRACE(hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        // Shows that the refusal below is due to a character and not to the length; the first text
        // needs its explicit size because it contains a zero byte.
        ASSERT_EQ(text.size(), 32u);
        std::uint8_t frame[72];
        ASSERT_EQ(
            morv::sealFrame(morv::kKeyAnswer, 0, k, text.data(), 32, frame, sizeof(frame), 32), 72);
        std::int32_t state = MORV_STATE_INITIAL, no = 0, len = 72;
        char work[16] = {}, key[33] = {}, out[2048];
        std::strcpy(key, init);
        EXPECT_EQ(
            MORV_Decode(&state, &no, work, key, out, reinterpret_cast<const char*>(frame), &len),
            -3);
        // A refused key answer must change neither the state nor the key text, or the caller would
        // go on with a session that was never set up.
        EXPECT_EQ(state, MORV_STATE_INITIAL);
        EXPECT_STREQ(key, init);
    }
}

TEST(Codec, EncoderContract) {
    char out[1024];
    // A hello is a bare header without text or tag, hence 24 bytes.
    EXPECT_EQ(MORV_Encode(MORV_STATE_INITIAL, 0, MORV_KIND_HELLO, "", out, ""), 24);
    // The elements not listed are zero, so this also requires a zero number, length and nonce in
    // the hello.
    const std::uint8_t hello[24] = {0x4D, 0x56, 1, 1};
    EXPECT_EQ(std::memcmp(out, hello, 24), 0);
    // Requests need an established session and fit 1024 bytes.
    EXPECT_EQ(MORV_Encode(MORV_STATE_INITIAL, 1, MORV_KIND_REQUEST, kSession, out, "x"), -1);
    EXPECT_EQ(MORV_Encode(MORV_STATE_SESSION, 1, MORV_KIND_REQUEST, "short", out, "x"), -1);
    // Kind 2 is the key answer, which comes from the server, so the client's encoder refuses it
    // even with a good key.
    EXPECT_EQ(MORV_Encode(MORV_STATE_SESSION, 1, 2, kSession, out, "x"), -1);
    // 24 bytes of header, 984 of text and 16 of tag fill the 1024 exactly; one more character
    // would need 1025.
    EXPECT_EQ(MORV_Encode(MORV_STATE_SESSION, 1, MORV_KIND_REQUEST, kSession, out,
                          std::string(984, 'r').c_str()),
              1024);
    EXPECT_EQ(MORV_Encode(MORV_STATE_SESSION, 1, MORV_KIND_REQUEST, kSession, out,
                          std::string(985, 'r').c_str()),
              -1);
    EXPECT_EQ(MORV_Init(), 1);
    EXPECT_EQ(MORV_Cleanup(), 0);
}

TEST(Codec, ServerRefusesReplayedAndReorderedRequests) {
    morv::ServerSession server("GLOWMIRDGLOWMIRDGLOWMIRD");
    std::size_t used = 0;
    char hello[1024];
    ASSERT_EQ(MORV_Encode(MORV_STATE_INITIAL, 0, MORV_KIND_HELLO, "", hello, ""), 24);
    ASSERT_EQ(server.feedHello(reinterpret_cast<std::uint8_t*>(hello), 24, &used),
              morv::Feed::Frame);
    // The returned frame is not used here, but the call belongs between the hello and the
    // requests, which are sealed with the session text read after it.
    server.keyAnswer();
    const std::string& key = server.sessionKeyText();
    char f1[1024], f2[1024], f3[1024];
    int n1 = MORV_Encode(MORV_STATE_SESSION, 1, MORV_KIND_REQUEST, key.c_str(), f1, "one");
    int n2 = MORV_Encode(MORV_STATE_SESSION, 2, MORV_KIND_REQUEST, key.c_str(), f2, "two");
    int n3 = MORV_Encode(MORV_STATE_SESSION, 3, MORV_KIND_REQUEST, key.c_str(), f3, "three");
    std::string text;
    // Every call feeds the same server, so the order of the checks below matters: each depends on
    // the number the server has reached.
    auto feed = [&](char* f, int n) {
        return server.feedRequest(reinterpret_cast<std::uint8_t*>(f), static_cast<std::size_t>(n),
                                  &used, &text);
    };
    EXPECT_EQ(feed(f1, n1), morv::Feed::Frame);
    EXPECT_EQ(text, "one");
    EXPECT_EQ(feed(f1, n1), morv::Feed::Bad);  // replayed
    EXPECT_EQ(feed(f3, n3), morv::Feed::Bad);  // skips number 2
    // The two refusals have not moved the server on: it still waits for number 2. Ten bytes are
    // less than a header and only ask for more, and the whole frame is then accepted.
    EXPECT_EQ(feed(f2, 10), morv::Feed::NeedMore);
    EXPECT_EQ(feed(f2, n2), morv::Feed::Frame);
    EXPECT_EQ(text, "two");
}

}  // namespace
