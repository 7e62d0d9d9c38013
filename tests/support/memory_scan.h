// Looking for a secret in this process's memory, for checks that the
// library leaves no copy of it behind. Linux only: elsewhere both report
// that they cannot, so a check can be skipped.
#pragma once

#include <cstddef>

namespace testsupport {

// Occurrences of the `len` bytes at `needle` in every readable and writable
// mapping of this process (heap, stacks, the stacks of ended threads that
// stay mapped, data sections), read in place, without copying; -1 where
// the platform cannot tell. The needle itself must lie in read-only memory
// (a string literal), or it counts itself.
long countInWritableMemory(const void* needle, std::size_t len);

// Runs body(arg) in a child process, a copy of this one with only the
// calling thread, so that what the body does to memory is all the child
// holds besides what it inherited. Returns the body's result (0 to 255,
// the child's exit status), or -1 when no child could be run, it was
// killed, or it ran past `timeoutSeconds`.
int runInChildProcess(int (*body)(void*), void* arg, int timeoutSeconds);

}  // namespace testsupport
