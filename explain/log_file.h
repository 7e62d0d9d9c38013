// The run log as the explanation reads it: a regular file only, and at
// most the last `cap` bytes of it, however large the file says it is or
// grows while it is read; and, when there is none, what its directory
// says about why (an unwritable working directory leaves no log). The
// system's part is in posix/ and win32/ log_file.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quroexplain {

// At most this much of a log's end is read: a terminal that runs for a day
// writes many calls, and the last one is near the end.
constexpr std::size_t kLogReadCap = 64 * 1024 * 1024;
// What a log may grow by while it is read (the library, or a speed-probe
// worker, writing its next lines) before it counts as endless.
constexpr std::size_t kLogGrowthSlack = 1024 * 1024;

enum class LogFileState {
    Read,        // `text` holds its end
    Missing,     // no file of that name
    NotRegular,  // a directory, a pipe, a device: not read
    Unreadable,  // it could not be opened or read
    Endless,     // it did not end within cap + slack bytes: not read
};

struct LogFile {
    LogFileState state = LogFileState::Missing;
    // The last `cap` bytes (fewer for a shorter file), without NUL bytes: a
    // copy-and-truncate rotation while the library runs leaves a run of
    // them where the library keeps writing at its old offset, and no line
    // holds one.
    std::string text;
};

LogFile readLogFile(const char* path, std::size_t cap = kLogReadCap,
                    std::size_t slack = kLogGrowthSlack);

enum class DirectoryState {
    Writable,    // a file could be created there (and was removed at once)
    Unwritable,  // it exists and takes no new file
    Missing,     // there is no such directory
};

// The directory `path` lies in, made absolute where the system can ("."
// for a name without a directory), and whether a file can be created there:
// the library creates its run log and the centre-code files the same way.
DirectoryState logDirectoryState(const char* path, std::string* directory);

// ---- the system's part (posix/, win32/ log_file.cpp) ------------------------

// An open regular file, read from a position.
class RegularFile {
public:
    // Opens `path` for reading without waiting (a pipe or a device is never
    // waited on, nor read) and without keeping others from writing, renaming
    // or deleting it. state(): Read when it is open.
    explicit RegularFile(const char* path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    LogFileState state() const { return state_; }
    // The size the system gives for it when it was opened.
    std::uint64_t size() const { return size_; }
    // Reads at most `len` bytes at `offset`: the count, 0 at its end, -1 on
    // an error.
    long readAt(std::uint64_t offset, char* buf, std::size_t len);

private:
    std::intptr_t handle_ = -1;
    LogFileState state_ = LogFileState::Unreadable;
    std::uint64_t size_ = 0;
};

// The directory part of `path` as the system writes it, "." for none.
std::string directoryOf(const char* path);
// `directory` made absolute, or as it is where that fails.
std::string absoluteDirectory(const std::string& directory);
// Creates a file of a name no customer number can have in `directory` and
// removes it again.
DirectoryState probeDirectory(const std::string& directory);

}  // namespace quroexplain
