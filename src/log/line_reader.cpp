#include "log/line_reader.h"

#include <bitset>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>

namespace zmq {

std::string formatById(LogId id, ...) {
    const LogMessage& m = logMessage(id);
    char text[RunLog::kLineMax + 1];
    std::size_t room = m.width == 0 || m.width > sizeof(text) ? sizeof(text) : m.width;
    va_list ap;
    va_start(ap, id);
    const int n = std::vsnprintf(text, room, m.text, ap);
    va_end(ap);
    if (n < 0) return std::string();
    return std::string(text, strnlen(text, room - 1));
}

namespace {

// Matching one text against one line, conversion by conversion. %d and %ld
// take an optional minus and at least one digit; %s any run of characters,
// the shortest first; %c one character, or the end of the line (a NUL
// character ends the message there). `cut`: the line may end anywhere in
// the text. `valueCut`: the line may end inside a %s value, where the
// escape of a control byte did not fit before the cut and was left out.
struct Matcher {
    Matcher(std::string_view l, bool c, bool v) : line(l), cut(c), valueCut(v) {}

    std::string_view line;
    bool cut;
    bool valueCut;
    std::vector<std::string> values;
    // The %s conversions already tried from a position without a match. A
    // match returns at once, so one that failed from there fails again: it
    // is not tried twice, which would cost the cube of the line's length
    // for a text of three %s on a line with many places that fit the text
    // between them. Room for the table's most (three) in a line of the
    // writer's length; a fourth, or a longer line, is tried as it comes.
    static constexpr std::size_t kSlots = 3;
    static constexpr std::size_t kRoom = RunLog::kLineMax + 1;
    using Failed = std::bitset<kSlots * kRoom>;
    const char* slotText[kSlots] = {};
    std::optional<Failed> failed;  // cleared when a %s is first reached

    bool match(const char* p, std::size_t at) {
        if (*p == '\0') return at == line.size();
        if (at == line.size() && cut) return true;
        if (*p != '%') {
            if (*p == '\n' && p[1] == '\0') return at == line.size();  // the empty line follows
            return at < line.size() && line[at] == *p && match(p + 1, at + 1);
        }
        if (p[1] == '%') return at < line.size() && line[at] == '%' && match(p + 2, at + 1);
        const char kind = p[1] == 'l' ? 'd' : p[1];
        const char* rest = p + (p[1] == 'l' ? 3 : 2);
        if (kind == 'd') return matchNumber(rest, at);
        if (kind == 'c') {
            if (at == line.size()) return keep(at, at, true);
            return keep(at, at + 1, match(rest, at + 1));
        }
        const std::size_t slot = slotOf(p, at);
        if (slot < kNoSlot && (*failed)[slot]) return false;
        for (std::size_t end = at; end <= line.size(); ++end) {
            const bool endsHere = valueCut && end == line.size();
            if (keep(at, end, endsHere || match(rest, end))) return true;
        }
        if (slot < kNoSlot) (*failed)[slot] = true;
        return false;
    }

    static constexpr std::size_t kNoSlot = kSlots * kRoom;

    // The bit of the %s at `p` tried from `at`; kNoSlot for none.
    std::size_t slotOf(const char* p, std::size_t at) {
        if (at >= kRoom) return kNoSlot;
        if (!failed) failed.emplace();
        for (std::size_t k = 0; k < kSlots; ++k) {
            if (slotText[k] == nullptr) slotText[k] = p;
            if (slotText[k] == p) return k * kRoom + at;
        }
        return kNoSlot;
    }

    bool matchNumber(const char* rest, std::size_t at) {
        std::size_t end = at;
        if (end < line.size() && line[end] == '-') ++end;
        const std::size_t digits = end;
        while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
        // Digits are taken greedily: no text of the table puts a digit right
        // after a number.
        if (end == digits) return cut && end == line.size() && keep(at, end, true);
        return keep(at, end, match(rest, end));
    }

    // Records the value [from, to) when `matched`, in front of the values
    // the rest of the line recorded.
    bool keep(std::size_t from, std::size_t to, bool matched) {
        if (matched) values.insert(values.begin(), std::string(line.substr(from, to - from)));
        return matched;
    }
};

std::size_t fixedLength(const char* text) {
    std::size_t n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '%' && p[1] != '%') {
            p += p[1] == 'l' ? 2 : 1;
            continue;
        }
        if (*p == '%') ++p;
        ++n;
    }
    return n;
}

// The length message m is cut at: the characters its width (or the line's
// room) leaves it; 0 for a message that is never cut.
std::size_t cutLength(const LogMessage& m, std::size_t room) {
    if (m.width == 0) return 0;
    return m.width - 1 < room ? m.width - 1 : room;
}

// Whether `line` was cut at message m's length: exactly that many
// characters, never merely many.
bool cutAtWidth(const LogMessage& m, std::string_view line, std::size_t room) {
    return m.width != 0 && line.size() == cutLength(m, room);
}

// Whether `line` may have been cut inside a text value 1 to 3 characters
// before that length: an escape ("\xNN", four characters) that did not fit
// whole is left out, and the line ends before it.
bool cutBeforeEscape(const LogMessage& m, std::string_view line, std::size_t room) {
    const std::size_t at = cutLength(m, room);
    return at != 0 && line.size() < at && line.size() + 3 >= at;
}

std::optional<LogMatch> matchOne(std::size_t i, std::string_view line, std::size_t room) {
    const LogMessage& m = kLogMessages[i];
    // The writer cuts a message of a width at that length: a longer line is
    // none of its lines, and is not read through (a %s tries every end).
    if (m.width != 0 && line.size() > cutLength(m, room)) return std::nullopt;
    Matcher matcher(line, cutAtWidth(m, line, room), cutBeforeEscape(m, line, room));
    if (!matcher.match(m.text, 0)) return std::nullopt;
    return LogMatch{static_cast<LogId>(i), std::move(matcher.values)};
}

}  // namespace

std::optional<LogMatch> matchLogLine(std::string_view line, std::size_t room) {
    std::optional<LogMatch> best;
    std::size_t bestFixed = 0;
    for (std::size_t i = 0; i < kLogMessageCount; ++i) {
        std::optional<LogMatch> match = matchOne(i, line, room);
        if (!match) continue;
        const std::size_t fixed = fixedLength(kLogMessages[i].text);
        if (best && fixed <= bestFixed) continue;
        best = std::move(match);
        bestFixed = fixed;
    }
    return best;
}

std::optional<LogMatch> matchLogLineAs(LogId id, std::string_view line, std::size_t room) {
    return matchOne(static_cast<std::size_t>(id), line, room);
}

}  // namespace zmq
