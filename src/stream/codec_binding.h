// The binding to the encoding library MORVEncode64. Its contract: four
// entry points imported by ordinal (1 MORV_Init, 2 MORV_Decode, 3 MORV_Encode,
// 4 MORV_Cleanup; the Linux build links the same four by name), with the
// arguments and results declared in morv_encode.h. Every call is made under
// the API lock, so the library is never entered by two threads at once.
#pragma once

#include "morv_encode.h"

namespace zmq {

// The initial key text of the key exchange (a build setting).
const char* initialAnswerKey();

}  // namespace zmq
