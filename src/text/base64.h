// Base64 with the standard alphabet and "=" padding, no line breaks: the
// encoding of the Basic credentials that an HTTP proxy is given.
#pragma once

#include <cstdint>

namespace zmq {

// Encodes one group of `groupSize` (1 to 3) bytes into 4 characters: 3 bytes
// give 4 characters, 2 bytes 3 characters and "=", 1 byte 2 characters and
// "==". False (nothing written) for any other size.
bool base64EncodeGroup(const unsigned char* in, int groupSize, char out[4]);

// Encodes `len` bytes into `out`, 4 characters per group of 3 input bytes
// (the last group may be shorter), and sets *outLen to the character count.
// Writes no terminating zero. `out` must hold 4 * ((len + 2) / 3) bytes; the
// caller sizes it from its own bound on the input. False when `len` is
// negative.
bool base64Encode(const unsigned char* in, std::int32_t len, char* out, std::int32_t* outLen);

}  // namespace zmq
