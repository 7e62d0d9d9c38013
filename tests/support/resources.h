// What this process holds right now, for checks that a call leaves nothing
// behind. The thread counts are in threads.h.
#pragma once

namespace testsupport {

// Open file descriptors (sockets included), from /proc/self/fd; -1 where
// the platform has no such count (Windows), so a check can be skipped.
int openDescriptorCount();

}  // namespace testsupport
