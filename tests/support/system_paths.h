// Paths of the system that a reader of run logs must not take at its word,
// where the system has them (posix/ and win32/ system_paths.cpp): files
// that never end, and a directory that takes no file. With the special
// files a test makes itself (special_file.h), for the tests that the
// explanation reads a log only when it is a regular file, within its cap.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct SystemPath {
    const char* kind;  // "a device of endless zeros", ...
    std::string path;
    bool regular;  // a regular file (by what the system says of it)
};

// A device that reads endless zeros (/dev/zero; NUL on Windows) and a
// regular file whose reading does not end within any cap (Linux:
// /proc/self/pagemap, which claims to be empty), those of them this process
// may read.
std::vector<SystemPath> endlessSystemFiles();

// An existing directory in which no file can be created, whoever runs the
// test (Linux: /proc; Wine: the same, as Z:\proc), or "" where there is
// none.
std::string unwritableDirectory();

}  // namespace testsupport
