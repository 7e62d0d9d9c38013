// A stand-in encoding library for one test: the four entry points of the
// calling contract (morv_encode.h; ordinals from codec/MORVEncode64.def on
// Windows), with the largest outputs the contract allows and a plain-text
// framing the test's peer speaks without a cipher. Its decoder writes
// 7,999 characters and a NUL (the whole 8,000 bytes) of key-exchange output
// and fills the caller's whole 2,048-byte answer buffer, as a library of the
// portals' own may: the stream is never told the sizes.
//
// Frames, each ended by a line feed:
//   hello             "HELLO\n"
//   key answer        "KEY:" 32-character key ":" any padding "\n"
//   request           "REQ:" key ":" request text "\n"
//   answer            "ANS:" answer text "\n"
#include <cstring>

#include "morv_encode.h"
#include "standin/big_output_frames.h"

namespace {

using namespace standin;

// The bytes so far hold a whole frame: its line feed is the last byte.
bool whole(const char* in, int32_t len) { return len > 0 && in[len - 1] == '\n'; }

bool startsWith(const char* in, int32_t len, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return static_cast<std::size_t>(len) >= n && std::memcmp(in, prefix, n) == 0;
}

int32_t decodeKeyAnswer(int32_t* codecState, char* answerKey, char* out, const char* in,
                        int32_t len) {
    const std::size_t head = std::strlen(kKeyPrefix);
    if (!startsWith(in, len, kKeyPrefix) || static_cast<std::size_t>(len) < head + kKeyChars + 2 ||
        in[head + kKeyChars] != ':') {
        return -3;
    }
    std::memset(answerKey, 0, kKeyField);
    std::memcpy(answerKey, in + head, kKeyChars);
    *codecState = MORV_STATE_SESSION;
    std::memset(out, 'k', kKeyOutputChars);
    out[kKeyOutputChars] = '\0';
    return 0;
}

int32_t decodeAnswer(char* out, const char* in, int32_t len) {
    const std::size_t head = std::strlen(kAnswerPrefix);
    if (!startsWith(in, len, kAnswerPrefix)) return -3;
    const std::size_t text = static_cast<std::size_t>(len) - head - 1;
    if (text >= kAnswerBufferSize) return -3;
    std::memcpy(out, in + head, text);
    // The text, then NULs to the buffer's last byte.
    std::memset(out + text, 0, kAnswerBufferSize - text);
    return static_cast<int32_t>(text);
}

}  // namespace

extern "C" {

MORV_API unsigned char MORV_Init(void) { return 1; }

MORV_API int32_t MORV_Cleanup(void) { return 0; }

MORV_API int32_t MORV_Encode(int32_t codecState, int32_t requestNo, char kind,
                             const char* requestKey, char* out, const char* input) {
    (void)requestNo;
    if (kind == MORV_KIND_HELLO) {
        std::memcpy(out, kHello, std::strlen(kHello));
        return static_cast<int32_t>(std::strlen(kHello));
    }
    if (kind != MORV_KIND_REQUEST || codecState != MORV_STATE_SESSION ||
        strnlen(requestKey, kKeyField) != kKeyChars) {
        return -1;
    }
    const std::size_t head = std::strlen(kRequestPrefix);
    const std::size_t n = std::strlen(input);
    if (head + kKeyChars + 1 + n + 1 > kSendBufferSize) return -1;
    std::memcpy(out, kRequestPrefix, head);
    std::memcpy(out + head, requestKey, kKeyChars);
    out[head + kKeyChars] = ':';
    std::memcpy(out + head + kKeyChars + 1, input, n);
    out[head + kKeyChars + 1 + n] = '\n';
    return static_cast<int32_t>(head + kKeyChars + 1 + n + 1);
}

MORV_API int32_t MORV_Decode(int32_t* codecState, int32_t* requestNo, char* decodeWork,
                             char* answerKey, char* out, const char* input, int32_t* inputLen) {
    (void)requestNo;
    (void)decodeWork;
    const int32_t len = *inputLen;
    if (!whole(input, len)) return -1;
    if (startsWith(input, len, kKeyPrefix)) {
        return decodeKeyAnswer(codecState, answerKey, out, input, len);
    }
    return decodeAnswer(out, input, len);
}

}  // extern "C"
