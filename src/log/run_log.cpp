#include "log/run_log.h"

#include <cstdarg>
#include <cstring>
#include <ctime>

namespace zmq {

RunLog::~RunLog() {}

void RunLog::openLog(char enabled) {
    plat::LockGuard g(lock_);
    if (file_ != plat::kInvalidFile) {
        plat::fileClose(file_);
        file_ = plat::kInvalidFile;
    }
    if (enabled != 0) {
        // Text mode: on Windows every line feed reaches the disk as CR LF.
        // No stream buffer: every line is handed to the system whole as it
        // is written (one write call each), so a buffer would only be
        // copied through.
        file_ = plat::fileCreate(kFileName);
    }
    on_.store(file_ != plat::kInvalidFile, std::memory_order_relaxed);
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

// Appends the digits of `u` (at least one); returns the new end.
char* putUnsigned(char* out, unsigned long u) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

// "HH:MM:SS tid:N  " (the format "%02d:%02d:%02d tid:%d  ") of the current
// second and thread, formatted when the second changes, not for every line:
// a thread asks the system for the local time at most once a second.
struct PrefixText {
    std::time_t second = static_cast<std::time_t>(-1);
    int tid = 0;
    char text[64];
    std::size_t len = 0;
};
thread_local PrefixText t_prefix;

// The prefix at the start of `line`, which holds at least 64 bytes; returns
// its length. Written by hand: printf's format machinery cost more than the
// rest of a line.
std::size_t writePrefix(char* line) {
    PrefixText& t = t_prefix;
    const std::time_t now = std::time(nullptr);
    // The identifier too: a forked child's thread has one of its own.
    const int tid = plat::currentThreadId();
    if (now != t.second || tid != t.tid || t.len == 0) {
        int h = 0, m = 0, s = 0;
        plat::localTimeOfDay(&h, &m, &s);
        char* p = putDecimal(t.text, h, 2);
        *p++ = ':';
        p = putDecimal(p, m, 2);
        *p++ = ':';
        p = putDecimal(p, s, 2);
        std::memcpy(p, " tid:", 5);
        p = putDecimal(p + 5, tid, 0);
        *p++ = ' ';
        *p++ = ' ';
        t.len = static_cast<std::size_t>(p - t.text);
        t.second = now;
        t.tid = tid;
    }
    std::memcpy(line, t.text, t.len);
    return t.len;
}

// Appends `n` bytes of `text` to out[*len], within `max`; false once full.
bool putText(char* out, std::size_t* len, std::size_t max, const char* text, std::size_t n) {
    const std::size_t room = max - *len;
    if (n > room) n = room;
    std::memcpy(out + *len, text, n);
    *len += n;
    return *len < max;
}

// What vsnprintf(out, max + 1, format, ap) writes, cut at its first NUL,
// for the conversions the library's lines use (%s, %d, %i, %u, %ld, %lu,
// %c and %%, without flags, width or precision): *len receives the length
// (at most max). False, with nothing of `ap` to be used again, for any
// other format or a null %s, which vsnprintf then formats.
bool formatPlain(char* out, std::size_t max, std::size_t* len, const char* format,
                 std::va_list ap) {
    std::size_t n = 0;
    for (const char* f = format; *f != '\0'; ++f) {
        if (n == max) break;  // the rest is cut
        if (*f != '%') {
            const std::size_t run = std::strcspn(f, "%");
            putText(out, &n, max, f, run);
            f += run - 1;
            continue;
        }
        char digits[24];
        char* end = digits;
        switch (*++f) {
            case '%':
                out[n++] = '%';
                continue;
            case 's': {
                const char* text = va_arg(ap, const char*);
                if (text == nullptr) return false;
                putText(out, &n, max, text, strnlen(text, max - n));
                continue;
            }
            case 'c': {
                const char c = static_cast<char>(va_arg(ap, int));
                if (c == '\0') {  // the text ends at its first NUL
                    *len = n;
                    return true;
                }
                out[n++] = c;
                continue;
            }
            case 'd':
            case 'i': {
                const int v = va_arg(ap, int);
                end = putDecimal(digits, v, 0);
                break;
            }
            case 'u':
                end = putUnsigned(digits, va_arg(ap, unsigned));
                break;
            case 'l':
                if (f[1] == 'd' || f[1] == 'i') {
                    ++f;
                    const long v = va_arg(ap, long);
                    if (v < 0) *end++ = '-';
                    end = putUnsigned(end, v < 0 ? 0ul - static_cast<unsigned long>(v)
                                                 : static_cast<unsigned long>(v));
                    break;
                }
                if (f[1] == 'u') {
                    ++f;
                    end = putUnsigned(digits, va_arg(ap, unsigned long));
                    break;
                }
                return false;
            default:
                return false;
        }
        putText(out, &n, max, digits, static_cast<std::size_t>(end - digits));
    }
    *len = n;
    return true;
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
        std::va_list again;
        va_copy(again, ap);
        std::size_t n = 0;
        if (formatPlain(line + len, room - 1, &n, format, ap)) {
            len += n;
        } else if (std::vsnprintf(line + len, room, format, again) > 0) {
            len += strnlen(line + len, room - 1);
        }
        va_end(again);
    }
    emit(line, len);
}

void RunLog::emit(char* line, std::size_t len) {
    // Text and line feed in one write, so one flush hands the whole line to
    // the system (the file is complete up to here if the process ends).
    line[len++] = '\n';
    plat::LockGuard g(lock_);
    if (file_ == plat::kInvalidFile) return;
    plat::fileWrite(file_, line, static_cast<int>(len));
}

void RunLog::closeLog() {
    plat::LockGuard g(lock_);
    on_.store(false, std::memory_order_relaxed);
    if (file_ != plat::kInvalidFile) {
        plat::fileClose(file_);
        file_ = plat::kInvalidFile;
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
