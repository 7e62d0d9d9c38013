// Lookup of the GBK error texts generated from the one error list.
#pragma once

#include <cstdint>

namespace zmq {

// The GBK text of `code`, or null for a code not in the list.
const char* errorTextGbk(std::int32_t code);
// The UTF-8 text of `code` (for tools and documentation), or null.
const char* errorTextUtf8(std::int32_t code);

}  // namespace zmq
