/*
 * Encodes bytes three at a time, cutting each 24-bit group into four 6-bit indexes into the
 * alphabet; the whole-buffer function calls the group function in a loop.
 */
#include "text/base64.h"

namespace zmq {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

bool base64EncodeGroup(const unsigned char* in, int groupSize, char out[4]) {
    if (groupSize < 1 || groupSize > 3) return false;
    // The group as one 24-bit value, missing bytes as zero bits.
    std::uint32_t v = static_cast<std::uint32_t>(in[0]) << 16;
    if (groupSize > 1) v |= static_cast<std::uint32_t>(in[1]) << 8;
    if (groupSize > 2) v |= in[2];
    out[0] = kAlphabet[(v >> 18) & 0x3F];
    out[1] = kAlphabet[(v >> 12) & 0x3F];
    // One byte 0x4D gives the indexes 19 and 16, then padding: "TQ==".
    out[2] = groupSize > 1 ? kAlphabet[(v >> 6) & 0x3F] : '=';
    out[3] = groupSize > 2 ? kAlphabet[v & 0x3F] : '=';
    return true;
}

bool base64Encode(const unsigned char* in, std::int32_t len, char* out, std::int32_t* outLen) {
    *outLen = 0;
    if (len < 0) return false;
    for (std::int32_t pos = 0; pos < len; pos += 3) {
        // Only the last group can be short: four bytes make groups of 3 and 1, eight characters in
        // all.
        const int group = len - pos < 3 ? static_cast<int>(len - pos) : 3;
        if (!base64EncodeGroup(in + pos, group, out + *outLen)) return false;
        *outLen += 4;
    }
    return true;
}

}  // namespace zmq
