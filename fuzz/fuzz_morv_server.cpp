// The encoding library's server half (what the lab runs for every portal and
// gateway connection) on what a client can send: feedHello on arbitrary
// bytes, then feedRequest on a stream of chunks that are either raw bytes or
// requests sealed by the client half (MORV_Encode) under the connection's
// session key, with a request number and a bit flip from the input. Each
// chunk is appended to the connection's buffer the way a server accumulates
// receives; a taken frame is removed from the front.
//
// Checks: a taken frame consumes exactly one frame's bytes, its text fits
// the request limit, request numbers go 1, 2, 3, ... and nothing else is
// taken; a bad frame stops the connection.
//
// Input: initial-key selector, the hello bytes (length byte, then bytes),
// then chunks: kind byte (bit 0: sealed), and for a sealed one the request
// number offset, flip position and xor, text length and text; for a raw one
// a length and the bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "frame.h"
#include "morv_encode.h"
#include "morv_server.h"
#include "stream/initial_key.h"

namespace {

using fuzzin::check;
using fuzzin::Reader;

// One chunk as a client's receive would deliver it to the server.
std::vector<std::uint8_t> nextChunk(Reader& in, const morv::ServerSession& s) {
    const std::uint8_t kind = in.byte();
    if ((kind & 1) == 0) {
        std::size_t len = in.byte();
        if (kind & 2) len = len * 8;  // longer raw runs, past the request limit
        return in.bytes(len);
    }
    const std::uint32_t number =
        s.lastRequestNo() + 1 + static_cast<std::int8_t>(in.byte() % 5 - 1);
    const std::uint8_t flipAt = in.byte();
    const std::uint8_t flipXor = (kind & 2) ? in.byte() : 0;
    std::size_t textLen = in.byte();
    if (kind & 4) textLen *= 5;  // up to the encoder's limit and over it
    std::vector<std::uint8_t> raw = in.bytes(textLen);
    std::string text;
    for (std::uint8_t c : raw) text.push_back(c == 0 ? ' ' : static_cast<char>(c));
    std::vector<char> out(morv::kMaxRequestFrame);
    const std::string& key = s.sessionKeyText();
    const std::int32_t n = MORV_Encode(MORV_STATE_SESSION, static_cast<std::int32_t>(number),
                                       MORV_KIND_REQUEST, key.c_str(), out.data(), text.c_str());
    if (n <= 0) return {};
    std::vector<std::uint8_t> frame(out.begin(), out.begin() + n);
    if (flipXor != 0) frame[flipAt % frame.size()] ^= flipXor;
    if (kind & 8) frame.resize(frame.size() / 2);  // a frame that stops half-way
    return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = MORV_Init() != 0;
    check(ready);
    Reader in{data, size};
    const std::uint8_t keySel = in.byte();
    std::string initialKey = zmq::initialAnswerKey();
    if (keySel & 1) initialKey = "QUROLABWRONGKEYQUROLABWK";
    morv::ServerSession s(initialKey);

    // The hello: exact bytes from the input, or the client's own hello.
    std::vector<std::uint8_t> hello;
    if (keySel & 2) {
        hello = in.bytes(in.byte());
    } else {
        std::vector<char> out(morv::kMaxRequestFrame);
        const std::int32_t n =
            MORV_Encode(MORV_STATE_INITIAL, 0, MORV_KIND_HELLO, "", out.data(), "");
        check(n == static_cast<std::int32_t>(morv::kHeaderSize));
        hello.assign(out.begin(), out.begin() + n);
    }
    std::size_t used = 0;
    const morv::Feed h = s.feedHello(hello.data(), hello.size(), &used);
    if (hello.size() < morv::kHeaderSize) check(h == morv::Feed::NeedMore);
    if (h != morv::Feed::Frame) return 0;
    check(used == morv::kHeaderSize);
    const std::vector<std::uint8_t> keyAnswer = s.keyAnswer();
    check(keyAnswer.size() == morv::kHeaderSize + morv::kSessionKeyChars + morv::kTagSize);
    check(s.sessionKeyText().size() == morv::kSessionKeyChars);

    std::vector<std::uint8_t> buf;
    for (int chunks = 0; in.n > 0 && chunks < 64; ++chunks) {
        std::vector<std::uint8_t> chunk = nextChunk(in, s);
        buf.insert(buf.end(), chunk.begin(), chunk.end());
        for (;;) {
            // The server judges exactly the bytes it holds.
            std::vector<std::uint8_t> exact(buf.begin(), buf.end());
            const std::uint32_t before = s.lastRequestNo();
            std::string text;
            used = 0;
            const morv::Feed f = s.feedRequest(exact.data(), exact.size(), &used, &text);
            if (f == morv::Feed::Bad) return 0;
            if (f == morv::Feed::NeedMore) {
                check(s.lastRequestNo() == before);
                break;
            }
            check(used >= morv::kHeaderSize + morv::kTagSize && used <= exact.size());
            check(used <= morv::kMaxRequestFrame);
            check(used == morv::kHeaderSize + text.size() + morv::kTagSize);
            check(s.lastRequestNo() == before + 1);
            // Its answer is a frame the client half can judge.
            check(s.answer(text).size() == morv::kHeaderSize + text.size() + morv::kTagSize);
            buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(used));
        }
        // A connection that holds more than the lab's limit without a whole
        // frame is closed there; so it is here.
        if (buf.size() > 4096) return 0;
    }
    return 0;
}
