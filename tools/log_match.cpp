// Matching a logged line against the formats of log_match.h.
#include "log_match.h"

#include <cstddef>

namespace quroquery {

namespace {

struct Message {
    LogId id;
    std::size_t width;
    const char* format;
};

constexpr Message kMessages[] = {
#define QQ_LOG_ROW(id, width, format) {LogId::id, width, format},
    QQ_LOG_MESSAGES(QQ_LOG_ROW)
#undef QQ_LOG_ROW
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Matches `text` from `t` against `format` from `f`, collecting the values.
// A %s takes as few characters as let the rest match, so that literal text
// after it (" ) ... ", "::") ends it. `cut`: the text may end early.
bool matchFrom(const char* format, std::size_t f, const std::string& text, std::size_t t, bool cut,
               std::vector<std::string>* args) {
    while (format[f] != '\0') {
        if (t == text.size() && cut) return true;
        if (format[f] != '%') {
            if (t == text.size() || text[t] != format[f]) return false;
            ++f;
            ++t;
            continue;
        }
        char conv = format[f + 1];
        std::size_t next = f + 2;
        if (conv == 'l') conv = format[f + 2], next = f + 3;
        if (conv == '%') {
            if (t == text.size() || text[t] != '%') return false;
            f = next;
            ++t;
            continue;
        }
        if (conv == 'd') {
            std::size_t end = t;
            if (end < text.size() && text[end] == '-') ++end;
            const std::size_t digits = end;
            while (end < text.size() && isDigit(text[end])) ++end;
            if (end == digits) return cut && end == text.size();
            args->push_back(text.substr(t, end - t));
            f = next;
            t = end;
            continue;
        }
        // %s (and %c, which may print nothing for a NUL): the shortest
        // value that lets the rest match.
        const std::size_t longest = conv == 'c' ? 1 : text.size() - t;
        for (std::size_t n = 0; n <= longest && t + n <= text.size(); ++n) {
            std::vector<std::string> rest;
            if (matchFrom(format, next, text, t + n, cut, &rest)) {
                args->push_back(text.substr(t, n));
                args->insert(args->end(), rest.begin(), rest.end());
                return true;
            }
        }
        return false;
    }
    return t == text.size();
}

}  // namespace

LogMatch matchLogLine(const std::string& message) {
    LogMatch m;
    for (const Message& msg : kMessages) {
        const bool cut = message.size() + 1 >= msg.width;
        std::vector<std::string> args;
        if (matchFrom(msg.format, 0, message, 0, cut, &args)) {
            m.id = msg.id;
            m.args = std::move(args);
            return m;
        }
    }
    return m;
}

}  // namespace quroquery
