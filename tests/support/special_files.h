// Files that are no run log a reader may take at its word, where the
// system has them (posix/ and win32/ special_files.cpp): for tests that the
// explanation reads a log only when it is a regular file, within its cap.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct SpecialFile {
    const char* kind;  // "a FIFO", "a device", ...
    std::string path;
};

// A FIFO made in `dir` (POSIX), a device that reads endless zeros
// (/dev/zero; NUL on Windows), and `dir` itself (a directory).
std::vector<SpecialFile> specialFiles(const std::string& dir);

// A regular file whose reading does not end within any cap (Linux:
// /proc/self/pagemap, claimed empty), or "" where the system has none that
// this process may read.
std::string endlessRegularFile();

// An existing directory in which no file can be created, whoever runs the
// test (Linux: /proc; Wine: the same, as Z:\proc), or "" where there is
// none.
std::string unwritableDirectory();

}  // namespace testsupport
