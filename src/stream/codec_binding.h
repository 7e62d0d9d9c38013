// The binding to the encoding library. On Windows the four entry points are
// imported from MORVEncode64.dll by ordinal through its import library, as
// the real library is; on Linux they come from the shared object by name.
// Every call is made under the API lock, so the library is never entered by
// two threads at once.
#pragma once

#include "morv_encode.h"

namespace zmq {

// The initial key text of the key exchange (a build setting).
const char* initialAnswerKey();

}  // namespace zmq
