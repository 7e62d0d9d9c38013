// Numbers in a portal's answer: decimal text as a peer wrote it, read the
// same way on every platform and under every C locale of the host process
// (a terminal may have switched the decimal point to ",").
#pragma once

#include <cstddef>
#include <cstdint>

namespace zmq {

// Base-10 integer the way strtol reads it: leading white space, an optional
// sign, digits up to the first other character. No digits give 0; values
// beyond the int32 range are clamped to its limits. Null reads as 0.
std::int32_t readInt32(const char* text);
// The same on the first `len` characters of `text` only (fewer when a NUL
// comes first): a piece of a longer text, read where it lies.
std::int32_t readInt32(const char* text, std::size_t len);

// Decimal fraction the way strtod reads it (leading white space, optional
// sign, digits, optional fraction and exponent, also "inf", "infinity" and
// "nan" in any case), then narrowed to float: beyond the float range it is
// +-infinity, below it +-0. Hexadecimal text is not read: "0x10" and
// "0x1p-3" are 0, their leading digit, as for readInt32.
// Nothing readable gives 0; null reads as 0.
float readFloat(const char* text);
float readFloat(const char* text, std::size_t len);

}  // namespace zmq
