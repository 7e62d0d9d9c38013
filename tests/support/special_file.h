// Special files where the library opens its own files (its run log, a
// customer's centre-code file), for tests that show no open waits on one
// and none is used: a FIFO, a link to a device. A Windows working directory
// holds neither: there each maker returns false, so that its row is skipped.
#pragma once

#include <functional>
#include <string>

namespace testsupport {

// A FIFO named `name` in the current directory; false where none is made.
bool makeFifo(const std::string& name);
// `name` as a symbolic link to a device that reads as empty and takes every
// write (/dev/null); false where none is made.
bool makeDeviceLink(const std::string& name);

// A directory named `name`; false when none is made.
bool makeDirectory(const std::string& name);

// The special files a test puts where the library opens a file of its own:
// a FIFO, a link to a device, a directory.
struct SpecialFile {
    const char* name;
    bool (*make)(const std::string&);
};
extern const SpecialFile kSpecialFiles[3];
// Makes `kind` as `name`; where the platform has none, says so on standard
// output (the row is skipped) and returns false.
bool makeSpecialFile(const SpecialFile& kind, const std::string& name);

// Runs `call` on a thread of its own and waits at most `seconds` for it to
// return. A call still blocked then, in an open or a read of the FIFO
// `fifo`, is set free so that the test can report it and end: the FIFO is
// opened from the other side, for reading and writing with a line in it,
// until the call has returned. Returns whether it returned in time.
bool returnsWithin(int seconds, const std::string& fifo, const std::function<void()>& call);

namespace detail {
// Opens the FIFO for reading and writing without waiting and writes a line
// into it; -1 when it cannot. closeFifoPeer closes what that returned.
int openFifoPeer(const std::string& name);
void closeFifoPeer(int peer);
}  // namespace detail

}  // namespace testsupport
