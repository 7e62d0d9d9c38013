// What this process holds right now, for checks that a call leaves nothing
// behind. The thread counts are in threads.h.
#pragma once

namespace testsupport {

// Open file descriptors (sockets included), from /proc/self/fd; -1 where
// the platform has no such count (Windows), so a check can be skipped.
int openDescriptorCount();

// Kernel objects this process holds open: its descriptors on Linux, its
// handles on Windows (files, sockets, events, threads, the runtime's own:
// compare counts taken the same way, not absolute values); -1 when unknown.
int openHandleCount();

// Open regular files: descriptors naming a file on Linux, handles of disk
// files on Windows; -1 when unknown.
int openFileCount();

// Whether this process holds a file whose name (the last part of its
// path) is `name` open; false when that cannot be told (see
// canTellOpenFiles).
bool holdsFileNamed(const char* name);
bool canTellOpenFiles();

}  // namespace testsupport
