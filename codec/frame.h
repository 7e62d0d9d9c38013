// The frame format and key schedule shared by the client entry points and
// the server half (the lab). All integers big-endian.
//
//   0      2   3    4             8             12                24
//   +------+---+----+-------------+-------------+-----------------+------------+-----+
//   | 4D56 | 1 |kind| request no. | body len L  | nonce (12)      | ciphertext | tag |
//   +------+---+----+-------------+-------------+-----------------+------------+-----+
//                                                                    L bytes    16
// Kind 1 (hello) is the header alone, L = 0, nonce zero, no tag. Kinds 2, 3
// and 4 are sealed with ChaCha20-Poly1305; the associated data is the header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "morv_encode.h"

namespace morv {

constexpr std::size_t kHeaderSize = 24;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kSessionKeyChars = 32;
constexpr std::size_t kMaxAnswerFrame = 2047;   // kind 4
constexpr std::size_t kMaxRequestFrame = 1024;  // kind 3
constexpr std::size_t kMaxAnswerBody = kMaxAnswerFrame - kHeaderSize - kTagSize;
constexpr std::size_t kMaxRequestBody = kMaxRequestFrame - kHeaderSize - kTagSize;

enum Kind : std::uint8_t { kHello = 1, kKeyAnswer = 2, kRequest = 3, kAnswer = 4 };

// Results of openFrame, the same values the decoder returns.
constexpr int kNeedHeader = MORV_DECODE_NEED_HEADER;
constexpr int kNeedBody = MORV_DECODE_NEED_BODY;
constexpr int kBadFrame = MORV_DECODE_BAD_FRAME;

// Initialises libgcrypt once per copy of this code; false when it cannot
// be. libgcrypt's first initialisation must happen before another thread
// uses it: a process that holds two copies (a test or the benchmark, with
// the library's codec module beside the core linked in) calls this before
// it starts a thread that uses the core.
bool cryptoInit();

// K_init = SHA-256("zmquro-kx-v1" || key text), K_sess = SHA-256(
// "zmquro-session-v1" || 32-character session key text).
void deriveInitKey(const char* keyText, std::size_t len, std::uint8_t out[kKeySize]);
void deriveSessionKey(const char* sessionKeyText, std::uint8_t out[kKeySize]);

// Fills `n` bytes from the cryptographic random source.
void randomBytes(void* out, std::size_t n);
// A fresh 32-character session key text from A-Z a-z 0-9, uniformly.
std::string makeSessionKeyText();

// Writes the 24-byte hello into out (capacity >= 24); returns 24.
int writeHello(std::uint8_t* out);
// Seals `plain` as one frame of `kind` into out (capacity `cap`) with a
// random nonce. Returns the frame length, or -1 when it does not fit `cap`
// or the body limit `maxBody`.
int sealFrame(Kind kind, std::uint32_t requestNo, const std::uint8_t key[kKeySize],
              const void* plain, std::size_t len, std::uint8_t* out, std::size_t cap,
              std::size_t maxBody);
// The same with a given nonce (for tests and the worked example).
int sealFrameWithNonce(Kind kind, std::uint32_t requestNo, const std::uint8_t key[kKeySize],
                       const std::uint8_t nonce[kNonceSize], const void* plain, std::size_t len,
                       std::uint8_t* out, std::size_t cap, std::size_t maxBody);

// What the header of a complete-or-partial frame says.
struct Header {
    std::uint8_t kind;
    std::uint32_t requestNo;
    std::uint32_t bodyLen;
};

// Judges the bytes received so far against the frame format: kNeedHeader,
// kNeedBody, kBadFrame (wrong magic or version, a kind not in `kindMask`
// (bit k for kind k), L above `maxBody`, or more bytes than one frame), or 0
// with *h filled when exactly one frame is there (the tag not yet checked).
int inspectFrame(const std::uint8_t* in, std::size_t len, unsigned kindMask, std::size_t maxBody,
                 Header* h);
// Opens a complete sealed frame (see inspectFrame) with `key` into plainOut
// (capacity >= bodyLen). Returns 0, or kBadFrame when the tag fails.
int openSealed(const std::uint8_t* in, const Header& h, const std::uint8_t key[kKeySize],
               std::uint8_t* plainOut);

}  // namespace morv
