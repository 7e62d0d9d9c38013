// The run log: one plain-text file "zmqurolog.txt" in the working directory,
// written by the caller's threads and by the library's own threads. Each line
// is "HH:MM:SS tid:N  message", at most 1023 characters, then a line feed,
// flushed at once. The log has its own lock: lines never interleave, and a
// line written while (or after) the log is closed is dropped, never written
// to a closed stream.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>

#include "platform/platform.h"

namespace zmq {

// A message text split, once and when compiled, into runs of fixed text,
// each followed by one conversion: the writer copies the runs by their
// lengths instead of reading the text for '%' on every line.
struct LogPiece {
    unsigned short at;  // the run is text[at, at + len)
    unsigned short len;
    char kind;  // the conversion after it: 's', 'd', 'l' (%ld), 'c'; 0 for none
};

struct LogPlan {
    static constexpr int kPiecesMax = 8;
    const char* text;
    std::size_t width;  // the line is cut as a cleared buffer of `width` bytes cuts it; 0: not
    int count;
    LogPiece pieces[kPiecesMax];
};

// One argument of a planned line, of the kind its conversion names: a text
// for 's', a number for the others ('d' and 'c' hold an int or char).
union LogValue {
    const char* s;
    long n;
};

// The plan of `text` (conversions %s, %d, %ld, %c and %%, without flags or
// widths). A text with more pieces than kPiecesMax does not compile. Width
// 0: a text without conversions, written as it stands (cut only by the
// line's own limit).
constexpr LogPlan makeLogPlan(const char* text, std::size_t width) {
    LogPlan plan{text, width, 0, {}};
    std::size_t i = 0;
    for (;;) {
        const std::size_t start = i;
        while (text[i] != '\0' && text[i] != '%') ++i;
        LogPiece piece{static_cast<unsigned short>(start), static_cast<unsigned short>(i - start),
                       0};
        if (text[i] == '%' && text[i + 1] == '%') {
            piece.len = static_cast<unsigned short>(piece.len + 1);  // up to the first '%'
            i += 2;
        } else if (text[i] == '%') {
            piece.kind = text[i + 1];
            i += text[i + 1] == 'l' ? 3 : 2;
        }
        plan.pieces[plan.count++] = piece;
        if (text[i] == '\0') return plan;
    }
}

// Whether a plan's conversions are, in order, the kinds in `kinds` (one
// letter an argument, as logcheck::kindOf names them, ended by a NUL).
constexpr bool planTakes(const LogPlan& plan, const char* kinds) {
    for (int i = 0; i < plan.count; ++i) {
        if (plan.pieces[i].kind == '\0') continue;
        if (plan.pieces[i].kind != *kinds++) return false;
    }
    return *kinds == '\0';
}

// The start of a line, "HH:MM:SS tid:N  " as the format
// "%02d:%02d:%02d tid:%d  " writes it, at `out` (which holds at least 32
// bytes); returns its length. The writer takes the local time of day and
// the calling thread's identifier; tests give any.
std::size_t formatLinePrefix(char* out, int hour, int minute, int second, int tid);

class RunLog {
public:
    static constexpr const char* kFileName = "zmqurolog.txt";
    static constexpr int kLineMax = 1023;

    RunLog() = default;
    ~RunLog();  // leaves a still-open file to the system (written per line)
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Closes any stream held, then opens (and empties) the file when
    // `enabled` is non-zero. A file that cannot be opened, or a name that is
    // no regular file (a FIFO, a device, a directory: never waited on),
    // leaves the log off.
    void openLog(char enabled);
    // A line of `message` as it stands: no conversions, no escapes, cut
    // only by the line's limit. Null writes nothing.
    void writeLine(const char* message);
    // The one road of every line: plan.text with its arguments in `values`
    // (one for each conversion, in order; null for none), cut as a cleared
    // buffer of plan.width bytes cuts it (width - 1 characters), a value's
    // control bytes written as "\xNN".
    void writePlanned(const LogPlan& plan, const LogValue* values);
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

// The process's run log is the one its owner registered: the library's
// process-wide objects register theirs when the library is loaded and
// withdraw it when it is unloaded. A program that registers none (a reader
// of run logs, such as quro-query) gets a log of this layer's own, off
// unless that program opens it: its lines are dropped.
RunLog& runLog();

// Registers `log` as the process's run log for as long as this object
// lives; at its end the registration before it is in use again (none, or
// the library's log for a test that registers one of its own).
class RunLogRegistration {
public:
    explicit RunLogRegistration(RunLog& log);
    ~RunLogRegistration();
    RunLogRegistration(const RunLogRegistration&) = delete;
    RunLogRegistration& operator=(const RunLogRegistration&) = delete;

private:
    RunLog& log_;
    RunLog* previous_;
};

}  // namespace zmq
