// The library's error codes as quro-query shows them: "0x100F", the
// constant's name, the UTF-8 text. From the one error list of zmquro.h.
#pragma once

#include <cstdint>
#include <string>

namespace quroquery {

// "0x100F".
std::string hexCode(std::int32_t code);
// "QURO_ERR_CENTER_CODE", or "" for a code the list does not hold.
const char* errorName(std::int32_t code);
// The UTF-8 form of a GBK text from QURO_GetErrorDescribe, or null for a
// text the list does not hold (an empty buffer for an unknown code
// included). Both spellings stand in the list: no code-page tables.
const char* utf8OfGbk(const char* gbk);
// The UTF-8 text of a code, or null.
const char* utf8Text(std::int32_t code);

}  // namespace quroquery
