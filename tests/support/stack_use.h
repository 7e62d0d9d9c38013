// How much stack a call takes: it runs on a thread of its own whose stack
// below the caller's frame is painted with a mark first, and the deepest
// byte no longer holding the mark afterwards shows how far the call went;
// and a thread of a given, small stack to run calls on.
#pragma once

#include <cstddef>

namespace testsupport {

// Bytes of stack that body(arg) used, at most the painted 256 KiB (a result
// of that size means "at least"). 0 when no thread could be started.
std::size_t measureStackUse(void (*body)(void*), void* arg);
// The same on the calling thread, for a call that must run where an
// earlier one ran (the explanation of this thread's last call). The thread
// needs 256 KiB of stack below the caller's frame.
std::size_t measureStackUseHere(void (*body)(void*), void* arg);

// Runs body(arg) on a thread of its own whose whole stack is `bytes`, as a
// terminal's worker thread of that size has it (posix/, win32/
// small_stack.cpp), and waits for it; *stack is the size of the stack the
// body had, as the thread saw it (where the system reserves more than was
// asked for, as Wine does, the part above `bytes` is taken before the body
// runs). A body that needs more crashes the process. False when no such
// thread could be started.
bool runOnStackOf(std::size_t bytes, void (*body)(void*), void* arg, std::size_t* stack);

}  // namespace testsupport
