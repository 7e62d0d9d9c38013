// How much stack a call takes: it runs on a thread of its own whose stack
// below the caller's frame is painted with a mark first, and the deepest
// byte no longer holding the mark afterwards shows how far the call went.
#pragma once

#include <cstddef>

namespace testsupport {

// Bytes of stack that body(arg) used, at most the painted 256 KiB (a result
// of that size means "at least"). 0 when no thread could be started.
std::size_t measureStackUse(void (*body)(void*), void* arg);

}  // namespace testsupport
