// The encoding library's client half on what a peer can send: MORV_Decode
// on arbitrary bytes with an arbitrary state word, request counter and key
// field, and on frames that are sealed correctly (so the fuzzer gets past
// the tag) and then cut, extended or bit-flipped. MORV_Encode on arbitrary
// state, kind, key and text. Every buffer the library is handed has exactly
// the size the calling contract promises (33-byte keys, 2048-byte output,
// 1024-byte frame buffer, the input's own length), so AddressSanitizer
// catches any access outside it.
//
// Input: mode, state selector, request number (4 bytes), key selector, then
// for a sealed frame: kind, frame request number (4), body length (2),
// mutation (position 2, xor 1, length change 1); the rest is the body or the
// raw frame.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "frame.h"
#include "morv_encode.h"
#include "stream/initial_key.h"

namespace {

using fuzzin::check;
using fuzzin::Reader;

constexpr std::size_t kKeyField = 33;
constexpr std::size_t kAnswerOut = 2048;
constexpr std::size_t kFrameOut = 1024;

// A 32-character session key text, fixed so that sealed answers can be
// built for it.
const char kSessionKey[] = "Zq8wYx3LmN0pQr5StUv7WxYz1AbCdEf2";

void fillKey(std::uint8_t selector, Reader& in, char key[kKeyField]) {
    std::memset(key, 0, kKeyField);
    switch (selector % 4) {
        case 0:
            std::strncpy(key, zmq::initialAnswerKey(), kKeyField - 1);
            break;
        case 1:
            std::memcpy(key, kSessionKey, 32);
            break;
        case 2:  // every byte from the input: no NUL anywhere
            for (std::size_t i = 0; i < kKeyField; ++i) key[i] = static_cast<char>(in.byte());
            break;
        default:  // a short or empty text
            for (std::size_t i = 0; i < (selector >> 2) % kKeyField; ++i) {
                key[i] = static_cast<char>(in.byte() | 1);
            }
            break;
    }
}

std::int32_t stateOf(std::uint8_t selector, Reader& in) {
    switch (selector % 3) {
        case 0:
            return MORV_STATE_INITIAL;
        case 1:
            return MORV_STATE_SESSION;
        default:
            return static_cast<std::int32_t>(in.u32());
    }
}

// A frame of `kind` sealed under the key that a correct peer would use for
// it, then mutated as the input says.
std::vector<std::uint8_t> sealedFrame(Reader& in) {
    const std::uint8_t kind = in.byte() % 6;
    const std::uint32_t requestNo = in.u32();
    std::size_t bodyLen = (static_cast<std::size_t>(in.byte()) << 8) | in.byte();
    const std::size_t flipAt = (static_cast<std::size_t>(in.byte()) << 8) | in.byte();
    const std::uint8_t flipXor = in.byte();
    const std::int8_t lengthChange = static_cast<std::int8_t>(in.byte());
    if (bodyLen > in.n) bodyLen = in.n;
    std::vector<std::uint8_t> body(in.p, in.p + bodyLen);
    in.p += bodyLen;
    in.n -= bodyLen;

    std::uint8_t key[morv::kKeySize];
    if (kind == morv::kKeyAnswer) {
        const char* init = zmq::initialAnswerKey();
        morv::deriveInitKey(init, std::strlen(init), key);
    } else {
        morv::deriveSessionKey(kSessionKey, key);
    }
    std::vector<std::uint8_t> frame(morv::kHeaderSize + body.size() + morv::kTagSize);
    const int n = morv::sealFrame(static_cast<morv::Kind>(kind), requestNo, key, body.data(),
                                  body.size(), frame.data(), frame.size(), body.size());
    frame.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    if (!frame.empty() && flipXor != 0) frame[flipAt % frame.size()] ^= flipXor;
    if (lengthChange < 0) {
        const std::size_t cut = static_cast<std::size_t>(-lengthChange);
        frame.resize(cut > frame.size() ? 0 : frame.size() - cut);
    } else {
        frame.insert(frame.end(), static_cast<std::size_t>(lengthChange), 0x5A);
    }
    return frame;
}

void fuzzEncode(Reader& in) {
    const std::int32_t state = stateOf(in.byte(), in);
    const std::int32_t requestNo = static_cast<std::int32_t>(in.u32());
    const char kind = static_cast<char>(in.byte() % 6);
    std::vector<char> key(kKeyField);
    fillKey(in.byte(), in, key.data());
    // The text, NUL-terminated at its exact end.
    std::vector<char> text(in.p, in.p + in.n);
    text.push_back('\0');
    std::vector<char> out(kFrameOut);
    const std::int32_t n = MORV_Encode(state, requestNo, kind, key.data(), out.data(), text.data());
    check(n == -1 || (n >= static_cast<std::int32_t>(morv::kHeaderSize) &&
                      n <= static_cast<std::int32_t>(kFrameOut)));
    if (kind == MORV_KIND_HELLO) check(n == static_cast<std::int32_t>(morv::kHeaderSize));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = MORV_Init() != 0;
    check(ready);
    Reader in{data, size};
    const std::uint8_t mode = in.byte();
    if (mode % 4 == 3) {
        fuzzEncode(in);
        return 0;
    }
    std::int32_t state = stateOf(in.byte(), in);
    std::int32_t requestNo = static_cast<std::int32_t>(in.u32());
    std::vector<char> answerKey(kKeyField);
    fillKey(in.byte(), in, answerKey.data());

    std::vector<std::uint8_t> frame;
    if (mode % 4 == 0) {
        frame.assign(in.p, in.p + in.n);
    } else {
        frame = sealedFrame(in);
    }
    // Exactly the bytes received so far; a zero-length input is handed as
    // a valid pointer to nothing.
    std::vector<char> input(frame.begin(), frame.end());
    if (input.empty()) input.reserve(1);
    std::vector<char> out(kAnswerOut, '\x7E');
    char work[16] = {};
    const std::vector<char> keyBefore = answerKey;
    std::int32_t len = static_cast<std::int32_t>(input.size());
    const std::int32_t r =
        MORV_Decode(&state, &requestNo, work, answerKey.data(), out.data(), input.data(), &len);

    check(r >= -3);
    if (input.size() < morv::kHeaderSize) check(r == -1);
    if (r < 0) {
        // A frame that is not taken changes no key.
        check(answerKey == keyBefore);
        return 0;
    }
    // A whole frame was taken: the decoded text fits the caller's buffer
    // and ends in a NUL where the result says.
    check(r <= static_cast<std::int32_t>(morv::kMaxAnswerBody));
    check(out[static_cast<std::size_t>(r)] == '\0');
    if (r == 0 && state == MORV_STATE_SESSION && answerKey != keyBefore) {
        // A key-exchange answer: a 32-character session key, the rest zero.
        check(strnlen(answerKey.data(), kKeyField) == 32);
        check(out[0] == '\0');
    }
    return 0;
}
