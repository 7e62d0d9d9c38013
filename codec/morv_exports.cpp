// The four entry points of the encoding library (client half).
#include <cstring>

#include "frame.h"
#include "morv_encode.h"

using namespace morv;

namespace {

constexpr std::size_t kKeyField = 33;     // answerKey / requestKey buffers
constexpr std::size_t kAnswerOut = 2048;  // the caller's answer buffer

// A 32-character key text inside a 33-byte field (NUL at 32).
bool isSessionKey(const char* key) {
    // strnlen looks at no more than 33 bytes, so a field without a NUL counts 33 and is refused
    // just like a short key.
    return key != nullptr && strnlen(key, kKeyField) == kSessionKeyChars;
}

// A session key text is 32 characters of A-Z a-z 0-9; anything else (a NUL
// or a separator inside, say) could never be handed back to the encoder.
bool isKeyAlphabet(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t c = p[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

int32_t decodeKeyAnswer(const std::uint8_t* in, const Header& h, int32_t* codecState,
                        char* answerKey, char* out) {
    // This must come before openSealed: the frame check lets a body of up to 2007 bytes through,
    // while plain holds 32.
    if (h.bodyLen != kSessionKeyChars) return kBadFrame;
    std::uint8_t key[kKeySize];
    deriveInitKey(answerKey, strnlen(answerKey, kKeyField - 1), key);
    std::uint8_t plain[kSessionKeyChars];
    if (openSealed(in, h, key, plain) != 0) return kBadFrame;
    if (!isKeyAlphabet(plain, sizeof(plain))) return kBadFrame;
    // The caller's key and state change after the tag and the alphabet have passed, so a refused
    // frame leaves both as they were. Clearing all 33 bytes puts the NUL at index 32 that
    // isSessionKey looks for.
    std::memset(answerKey, 0, kKeyField);
    std::memcpy(answerKey, plain, kSessionKeyChars);
    *codecState = MORV_STATE_SESSION;
    out[0] = '\0';
    return 0;
}

int32_t decodeAnswer(const std::uint8_t* in, const Header& h, const int32_t* requestNo,
                     const char* answerKey, char* out) {
    if (h.requestNo != static_cast<std::uint32_t>(*requestNo) || !isSessionKey(answerKey)) {
        return kBadFrame;
    }
    std::uint8_t key[kKeySize];
    deriveSessionKey(answerKey, key);
    std::uint8_t plain[kMaxAnswerBody];
    // Opening into a local buffer keeps out untouched when the tag fails.
    if (openSealed(in, h, key, plain) != 0) return kBadFrame;
    std::memcpy(out, plain, h.bodyLen);
    out[h.bodyLen] = '\0';  // bodyLen <= 2007 < kAnswerOut
    return static_cast<int32_t>(h.bodyLen);
}

}  // namespace

extern "C" {

MORV_API unsigned char MORV_Init(void) { return cryptoInit() ? 1 : 0; }

MORV_API int32_t MORV_Cleanup(void) { return 0; }

MORV_API int32_t MORV_Encode(int32_t codecState, int32_t requestNo, char kind,
                             const char* requestKey, char* out, const char* input) {
    if (out == nullptr || !cryptoInit()) return -1;
    auto* o = reinterpret_cast<std::uint8_t*>(out);
    // A hello needs neither input nor key, so it is settled before those are checked.
    if (kind == MORV_KIND_HELLO) return writeHello(o);
    if (kind != MORV_KIND_REQUEST || input == nullptr) return -1;
    if (codecState != MORV_STATE_SESSION || !isSessionKey(requestKey)) return -1;
    std::uint8_t key[kKeySize];
    deriveSessionKey(requestKey, key);
    // Counting one past the limit of 984 (1024 - 24 - 16) makes an overlong text show: 2000
    // characters count as 985, which sealFrame refuses, so a request is not silently cut.
    std::size_t len = strnlen(input, kMaxRequestBody + 1);
    return sealFrame(kRequest, static_cast<std::uint32_t>(requestNo), key, input, len, o,
                     kMaxRequestFrame, kMaxRequestBody);
}

MORV_API int32_t MORV_Decode(int32_t* codecState, int32_t* requestNo, char* decodeWork,
                             char* answerKey, char* out, const char* input, int32_t* inputLen) {
    (void)decodeWork;
    // The sign is tested before the cast to size_t below, where -1 would become a huge length.
    if (codecState == nullptr || requestNo == nullptr || answerKey == nullptr || out == nullptr ||
        input == nullptr || inputLen == nullptr || *inputLen < 0 || !cryptoInit()) {
        return kBadFrame;
    }
    static_assert(kMaxAnswerBody < kAnswerOut, "decoded answer must fit the caller's buffer");
    auto* in = reinterpret_cast<const std::uint8_t*>(input);
    Header h;
    // The mask is 4 + 16 = 20, so a hello or a request arriving here is a bad frame.
    int r = inspectFrame(in, static_cast<std::size_t>(*inputLen),
                         (1u << kKeyAnswer) | (1u << kAnswer), kMaxAnswerBody, &h);
    if (r != 0) return r;
    if (h.kind == kKeyAnswer) return decodeKeyAnswer(in, h, codecState, answerKey, out);
    return decodeAnswer(in, h, requestNo, answerKey, out);
}

}  // extern "C"
