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

// Descriptor 0 (standard input) closed for the scope, as in a program
// started without standard input, so that the next file the process opens
// gets it; put back when the scope ends. freed() is false where there is no
// such descriptor to hand out (Windows: no handle is 0), so a check can be
// skipped.
class DescriptorZeroFreed {
public:
    DescriptorZeroFreed();
    ~DescriptorZeroFreed();
    DescriptorZeroFreed(const DescriptorZeroFreed&) = delete;
    DescriptorZeroFreed& operator=(const DescriptorZeroFreed&) = delete;
    bool freed() const { return freed_; }

private:
    int saved_ = -1;  // the former descriptor 0, moved aside; -1: none was open
    bool freed_ = false;
};

}  // namespace testsupport
