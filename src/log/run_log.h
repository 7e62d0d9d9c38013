// The run log: one plain-text file "zmqurolog.txt" in the working directory,
// written by the caller's threads and by the library's own threads. Each line
// is "HH:MM:SS tid:N  message", at most 1023 characters, then a line feed,
// flushed at once. The log has its own lock: lines never interleave, and a
// line written while (or after) the log is closed is dropped, never written
// to a closed stream.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "platform/platform.h"

namespace zmq {

class RunLog {
public:
    static constexpr const char* kFileName = "zmqurolog.txt";
    static constexpr int kLineMax = 1023;

    RunLog() = default;
    ~RunLog();  // leaves a still-open file to the system (written per line)
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Closes any stream held, then opens (and empties) the file when
    // `enabled` is non-zero. A file that cannot be opened leaves the log off.
    void openLog(char enabled);
    void writeLine(const char* message);
    // writeLine of the printf-style text that `format` gives, cut as a
    // cleared buffer of `size` bytes cuts it (size-1 characters), formatted
    // once, straight into the line.
    void writeFormatted(std::size_t size, const char* format, std::va_list ap);
    void closeLog();
    // Cheap, lock-free check used to skip formatting while the log is off.
    bool isOn() const { return on_.load(std::memory_order_relaxed); }

private:
    // Ends the line of `len` characters in `line` (which has room for two
    // more bytes) with its line feed and writes it with one flush.
    void emit(char* line, std::size_t len);

    plat::Lock lock_;
    plat::File file_ = plat::kInvalidFile;
    std::atomic<bool> on_{false};
};

// The process-wide run log.
RunLog& runLog();

// printf-style helper: formats into a cleared buffer of `size` bytes (the
// text is cut at size-1 characters) and writes it as one line.
void logf(std::size_t size, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

}  // namespace zmq
