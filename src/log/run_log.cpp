#include "log/run_log.h"

#include <cstdarg>
#include <cstring>

namespace zmq {

RunLog::~RunLog() {}

void RunLog::openLog(char enabled) {
    plat::LockGuard g(lock_);
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (enabled != 0) {
        // Text mode: on Windows every line feed reaches the disk as CR LF.
        file_ = std::fopen(kFileName, "w+");
    }
    on_.store(file_ != nullptr, std::memory_order_relaxed);
}

namespace {

// Appends `v` as printf's "%0*d" with width `width` writes it: a minus sign
// for negative values, then zeros up to the width (sign included), then the
// digits. Returns the new end.
char* putDecimal(char* out, int v, int width) {
    char digits[12];
    int n = 0;
    // Unsigned arithmetic, so that INT_MIN has its digits too.
    unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) *out++ = '-';
    for (int pad = width - n - (v < 0 ? 1 : 0); pad > 0; --pad) *out++ = '0';
    while (n > 0) *out++ = digits[--n];
    return out;
}

// "HH:MM:SS tid:N  " (the format "%02d:%02d:%02d tid:%d  ") at the start of
// `line`, which holds at least 64 bytes; returns its length. Written by
// hand: printf's format machinery cost more than the rest of a line.
std::size_t writePrefix(char* line) {
    int h = 0, m = 0, s = 0;
    plat::localTimeOfDay(&h, &m, &s);
    char* p = putDecimal(line, h, 2);
    *p++ = ':';
    p = putDecimal(p, m, 2);
    *p++ = ':';
    p = putDecimal(p, s, 2);
    std::memcpy(p, " tid:", 5);
    p = putDecimal(p + 5, plat::currentThreadId(), 0);
    *p++ = ' ';
    *p++ = ' ';
    return static_cast<std::size_t>(p - line);
}

}  // namespace

void RunLog::writeLine(const char* message) {
    if (message == nullptr || !isOn()) return;
    char line[kLineMax + 2];  // the text, its line feed, a NUL
    std::size_t len = writePrefix(line);
    const std::size_t m = strnlen(message, kLineMax - len);
    std::memcpy(line + len, message, m);
    emit(line, len + m);
}

void RunLog::writeFormatted(std::size_t size, const char* format, std::va_list ap) {
    if (format == nullptr || !isOn()) return;
    char line[kLineMax + 2];
    std::size_t len = writePrefix(line);
    // Room for the message and its NUL: what the line has left, and no more
    // than the caller's buffer of `size` bytes would have held.
    std::size_t room = kLineMax + 1 - len;
    if (size < room) room = size;
    if (room > 0) {
        // The message ends at its first NUL, as a text does: a "%c" of NUL
        // (an empty ProducerID) ends it there rather than writing the byte.
        if (std::vsnprintf(line + len, room, format, ap) > 0) len += strnlen(line + len, room - 1);
    }
    emit(line, len);
}

void RunLog::emit(char* line, std::size_t len) {
    // Text and line feed in one write, so one flush hands the whole line to
    // the system (the file is complete up to here if the process ends).
    line[len++] = '\n';
    plat::LockGuard g(lock_);
    if (file_ == nullptr) return;
    std::fwrite(line, 1, len, file_);
    std::fflush(file_);
}

void RunLog::closeLog() {
    plat::LockGuard g(lock_);
    on_.store(false, std::memory_order_relaxed);
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void logf(std::size_t size, const char* format, ...) {
    if (!runLog().isOn()) return;
    va_list ap;
    va_start(ap, format);
    runLog().writeFormatted(size, format, ap);
    va_end(ap);
}

}  // namespace zmq
