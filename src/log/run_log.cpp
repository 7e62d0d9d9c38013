#include "log/run_log.h"

#include <cstdint>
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

// Writes the digits of `u` (at least one) so that they end at `end`, two at
// a time; returns where they start.
char* digitsBefore(char* end, unsigned long u) {
    static const char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    while (u >= 100) {
        const unsigned long pair = u % 100;
        u /= 100;
        end -= 2;
        end[0] = kPairs[2 * pair];
        end[1] = kPairs[2 * pair + 1];
    }
    if (u >= 10) {
        end -= 2;
        end[0] = kPairs[2 * u];
        end[1] = kPairs[2 * u + 1];
    } else {
        *--end = static_cast<char>('0' + u);
    }
    return end;
}

// Writes `v` as printf's "%ld" writes it so that it ends at `end` (which has
// 21 bytes before it); returns where it starts.
char* signedBefore(char* end, long v) {
    // Unsigned arithmetic, so that the most negative value has its digits too.
    const unsigned long u =
        v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    char* start = digitsBefore(end, u);
    if (v < 0) *--start = '-';
    return start;
}

// Appends `v` as printf's "%0*d" with width `width` writes it: a minus sign
// for negative values, then zeros up to the width (sign included), then the
// digits. Returns the new end.
char* putDecimal(char* out, int v, int width) {
    char digits[24];
    char* end = digits + sizeof(digits);
    const char* start =
        digitsBefore(end, v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v));
    if (v < 0) *out++ = '-';
    for (int pad = width - static_cast<int>(end - start) - (v < 0 ? 1 : 0); pad > 0; --pad)
        *out++ = '0';
    while (start != end) *out++ = *start++;
    return out;
}

// The first and the last W bytes of n (W <= n <= 2W): all n of them.
template <std::size_t W>
void copyEnds(char* to, const char* from, std::size_t n) {
    char head[W], tail[W];
    std::memcpy(head, from, W);
    std::memcpy(tail, from + n - W, W);
    std::memcpy(to, head, W);
    std::memcpy(to + n - W, tail, W);
}

// Copies n bytes: the short runs a line is made of (a separator, a port,
// an address, the prefix) in place, as words that may overlap, which is
// cheaper than a call; longer ones with memcpy.
void copyShort(char* to, const char* from, std::size_t n) {
    if (n < 8) {
        for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
        return;
    }
    if (n > 32) {
        std::memcpy(to, from, n);
        return;
    }
    // 8 to 32 bytes: the first and the last 8, or 16 above 16 bytes.
    if (n <= 16) {
        copyEnds<8>(to, from, n);
    } else {
        copyEnds<16>(to, from, n);
    }
}

}  // namespace

std::size_t formatLinePrefix(char* out, int hour, int minute, int second, int tid) {
    char* p = putDecimal(out, hour, 2);
    *p++ = ':';
    p = putDecimal(p, minute, 2);
    *p++ = ':';
    p = putDecimal(p, second, 2);
    std::memcpy(p, " tid:", 5);
    p = putDecimal(p + 5, tid, 0);
    *p++ = ' ';
    *p++ = ' ';
    return static_cast<std::size_t>(p - out);
}

namespace {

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
        t.len = formatLinePrefix(t.text, h, m, s, tid);
        t.second = now;
        t.tid = tid;
    }
    copyShort(line, t.text, t.len);
    return t.len;
}

// Appends `n` bytes of `text` to out[*len], within `max`; false once full.
bool putText(char* out, std::size_t* len, std::size_t max, const char* text, std::size_t n) {
    const std::size_t room = max - *len;
    if (n > room) n = room;
    copyShort(out + *len, text, n);
    *len += n;
    return *len < max;
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Whether one of the 8 bytes at p is a control byte: below 0x20 or 0x7F.
// A subtraction borrows into the byte above only from a byte that matched,
// so a word without a match sets no flag.
bool hasControl8(const char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, sizeof(x));
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = kOnes * 0x80;
    const std::uint64_t del = x ^ (kOnes * 0x7F);
    return ((((x - kOnes * 0x20) & ~x) | ((del - kOnes) & ~del)) & kHigh) != 0;
}

// Where the first control byte of text[from, n) is, n when there is none.
std::size_t nextControl(const char* text, std::size_t from, std::size_t n) {
    while (n - from >= 8 && !hasControl8(text + from)) from += 8;
    while (from < n && !isControl(static_cast<unsigned char>(text[from]))) ++from;
    return from;
}

// One control byte as "\\xNN"; false when the four characters do not fit
// whole: then none of them is written, *len stays where the last whole
// character ended, and the line ends there (the caller writes no more).
bool putEscape(char* out, std::size_t* len, std::size_t max, unsigned char c) {
    static const char kHex[] = "0123456789abcdef";
    if (max - *len < 4) return false;
    const char escape[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
    return putText(out, len, max, escape, sizeof(escape));
}

// putValue's road for a text with a control byte at `stop`.
bool putEscaped(char* out, std::size_t* len, std::size_t max, const char* text, std::size_t n,
                std::size_t stop) {
    for (std::size_t i = 0;;) {
        if (!putText(out, len, max, text + i, stop - i)) return false;
        if (stop == n) return true;
        if (!putEscape(out, len, max, static_cast<unsigned char>(text[stop]))) return false;
        i = stop + 1;
        stop = nextControl(text, i, n);
    }
}

// A %c value, as putValue writes a text of that one character; false once
// the line is full or its escape did not fit.
bool putValueChar(char* out, std::size_t* len, std::size_t max, char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (isControl(b)) return putEscape(out, len, max, b);
    if (*len < max) out[(*len)++] = c;
    return *len < max;
}

// A value's text, which may come from a peer (answers, centre codes) or
// from the caller's records: a control byte is written as "\xNN", so no
// value can end a line, start a forged one or move the reader's cursor.
// The rest is copied as it is (GBK texts included). Cut at max like
// putText; an escape that does not fit whole is left out, and false says
// that the line ends where the last whole character ended.
inline bool putValue(char* out, std::size_t* len, std::size_t max, const char* text,
                     std::size_t n) {
    const std::size_t stop = nextControl(text, 0, n);
    if (stop == n) return putText(out, len, max, text, n);
    return putEscaped(out, len, max, text, n, stop);
}

// The message of `plan` with its values, as vsnprintf(out, max + 1, ...)
// writes it for the conversions of the table, cut at its first NUL (a %c of
// NUL, an empty ProducerID, ends it there rather than writing the byte);
// the values' texts as putValue writes them. The runs of fixed text are
// copied by their lengths, never read for '%'. Returns the length (at most
// max).
std::size_t formatPlanned(char* out, std::size_t max, const LogPlan& plan, const LogValue* values) {
    std::size_t n = 0;
    for (int i = 0; i < plan.count; ++i) {
        const LogPiece& piece = plan.pieces[i];
        if (!putText(out, &n, max, plan.text + piece.at, piece.len)) break;
        char digits[24];
        char* const end = digits + sizeof(digits);
        const char* start = end;
        switch (piece.kind) {
            case '\0':
                continue;
            case 's': {
                // printf's text for a null pointer.
                const char* text = values->s != nullptr ? values->s : "(null)";
                if (!putValue(out, &n, max, text, strnlen(text, max - n))) return n;
                break;
            }
            case 'c': {
                if (values->n == 0) return n;  // the text ends at its first NUL
                if (!putValueChar(out, &n, max, static_cast<char>(values->n))) return n;
                break;
            }
            default:  // 'd' (an int) and 'l'
                start = signedBefore(end, values->n);
                break;
        }
        ++values;
        if (start != end) putText(out, &n, max, start, static_cast<std::size_t>(end - start));
        if (n == max) break;
    }
    return n;
}

}  // namespace

void RunLog::writeLine(const char* message) {
    if (message == nullptr || !isOn()) return;
    // One run of fixed text; a longer message is cut by the line anyway.
    const LogPlan plan{
        message, 0, 1, {{0, static_cast<unsigned short>(strnlen(message, kLineMax)), 0}}};
    writePlanned(plan, nullptr);
}

void RunLog::writePlanned(const LogPlan& plan, const LogValue* values) {
    if (!isOn()) return;
    char line[kLineMax + 2];  // the text, its line feed, a NUL
    std::size_t len = writePrefix(line);
    // Room for the message and its NUL: what the line has left, and no more
    // than a buffer of the message's width would have held.
    std::size_t room = kLineMax + 1 - len;
    if (plan.width != 0 && plan.width < room) room = plan.width;
    if (room > 0) len += formatPlanned(line + len, room - 1, plan, values);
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

namespace {

// The registered log, null for none. Initialised as a constant, before any
// code runs: a registration at load, from any translation unit, finds it.
std::atomic<RunLog*> g_registered{nullptr};

}  // namespace

RunLog& runLog() {
    RunLog* log = g_registered.load(std::memory_order_acquire);
    if (log != nullptr) return *log;
    static RunLog none;  // off until its program opens it
    return none;
}

RunLogRegistration::RunLogRegistration(RunLog& log)
    : log_(log), previous_(g_registered.exchange(&log, std::memory_order_acq_rel)) {}

RunLogRegistration::~RunLogRegistration() {
    // Registrations end in the reverse order of their start (objects of a
    // scope, or of one translation unit); one that did not is left alone.
    RunLog* mine = &log_;
    g_registered.compare_exchange_strong(mine, previous_, std::memory_order_acq_rel);
}

}  // namespace zmq
