// Lookup of the error list of zmquro_errors.h by code and by GBK text: the
// library's QURO_GetErrorDescribe, and the tools and the explanation
// library that name codes and show their texts (zmquro_shared).
#pragma once

#include <cstdint>

namespace zmq {

// The GBK text of `code`, or null for a code not in the list.
const char* errorTextGbk(std::int32_t code);
// The constant's name ("QURO_ERR_CENTER_CODE"), or "" for a code not in
// the list.
const char* errorName(std::int32_t code);
// The UTF-8 form of a GBK text of the list (what QURO_GetErrorDescribe
// wrote), or null for a text the list does not hold, the empty one
// included. Both spellings stand in the list: no code-page tables.
const char* errorTextUtf8OfGbk(const char* gbk);

}  // namespace zmq
