// Paths of the system that a reader of run logs must not take at its word,
// where the system has them (posix/ and win32/ system_paths.cpp): files
// that never end, and a directory that takes no file. With the special
// files a test makes itself (special_file.h), for the tests that the
// explanation reads a log only when it is a regular file, within its cap.
#pragma once

#include <memory>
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

// Names Windows takes for a device whatever a directory holds: CON, COM1
// and nul.txt in the existing directory `dir`, \\.\NUL; none elsewhere.
std::vector<std::string> deviceNames(const std::string& dir);

// The long form of the absolute path `path` of a file ("\\?\C:\..."),
// which names the file and no device; "" where paths have no such form.
std::string longFormPath(const std::string& path);

// A named pipe of this process whose server waits for a client (Windows:
// \\.\pipe\NAME); none where the system has none.
class ListeningPipe {
public:
    ListeningPipe();
    ~ListeningPipe();
    ListeningPipe(const ListeningPipe&) = delete;
    ListeningPipe& operator=(const ListeningPipe&) = delete;
    // The names that reach it ("\\.\pipe\NAME", "//./pipe/NAME"); none
    // where there is no pipe.
    std::vector<std::string> names() const;
    // Whether a client has opened it since it was made.
    bool opened();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace testsupport
