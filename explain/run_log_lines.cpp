// Reading the run log's line form (see run_log_lines.h).
#include "run_log_lines.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

namespace quroexplain {

// Cuts run log text into thread id and message, then picks out the lines of one library call.
// takeLogLines and viewLogLines share forEachLine: the first copies each line and removes it from
// a growing buffer, the second keeps views that are valid only while the text is. callStart gives
// the index that callLinesFrom starts at, and both recognise a call by comparing with the
// library's own message texts. If the two limits compared here differed, splitLogLine could drop
// long lines the library did write.
static_assert(kLogLineMax == zmq::RunLog::kLineMax, "the writer's longest line");

namespace {

// "HH:MM:SS tid:N  message" split into views of `line`.
bool splitLogLine(std::string_view line, LineView* out) {
    // "HH:MM:SS " is 9 characters, then "tid:".
    if (line.size() < 13 || line.size() > kLogLineMax || line.compare(9, 4, "tid:") != 0) {
        // The size test has to come first, since compare throws when position 9 lies past the end.
        return false;
    }
    // The thread id runs to the first two blanks and is not checked to be a number; later double
    // blanks stay in the message. "00:00:01 tid:7  a  b" gives "7" and "a  b".
    const std::size_t gap = line.find("  ", 13);
    if (gap == std::string_view::npos) return false;
    out->tid = line.substr(13, gap - 13);
    out->message = line.substr(gap + 2);
    return true;
}

// Each whole line of `text` (its carriage return dropped) that
// splitLogLine reads, to `take`; returns where the unfinished last line
// begins.
template <typename Take>
std::size_t forEachLine(std::string_view text, Take take) {
    std::size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string_view::npos) {
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        LineView v;
        if (splitLogLine(line, &v)) take(v);
        start = end + 1;
    }
    // Without a line feed this is 0, and after a final one it is the text's size: "a\nb" gives 2.
    return start;
}

// Room for `more` lines in `lines`, grown by doubling: the tool takes the
// log's lines a poll at a time.
template <typename T>
void makeRoom(std::vector<T>* lines, std::size_t more) {
    const std::size_t need = lines->size() + more;
    // Reserving only `need` could reallocate at every poll; with 100 lines in a capacity of 100,
    // one more reserves 200.
    if (need > lines->capacity()) lines->reserve(std::max(need, 2 * lines->capacity()));
}

bool beginsCall(std::string_view message) {
    return message == zmq::logMessage(zmq::LogId::ApiQueryBegin).text ||
           message == zmq::logMessage(zmq::LogId::ApiRestoralBegin).text;
}

StampedLine stampedOf(const StampedLine& l) { return l; }
StampedLine stampedOf(const LineView& l) { return {0, std::string(l.tid), std::string(l.message)}; }

}  // namespace

void takeLogLines(std::string* text, long ms, std::vector<StampedLine>* lines) {
    makeRoom(lines, static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n')));
    const std::size_t rest = forEachLine(*text, [&](const LineView& v) {
        lines->push_back({ms, std::string(v.tid), std::string(v.message)});
    });
    // Erased only after the loop, because the views handed to the lambda point into this text.
    text->erase(0, rest);
}

std::vector<LineView> viewLogLines(std::string_view text) {
    std::vector<LineView> lines;
    makeRoom(&lines, static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    forEachLine(text, [&](const LineView& v) { lines.push_back(v); });
    return lines;
}

bool mayBeLineOf(zmq::LogId id, std::string_view message) {
    const std::string_view text = zmq::logMessage(id).text;
    // A text without a conversion gives npos, which min turns into its whole length.
    const std::size_t fixed = std::min(text.find('%'), text.size());
    const std::size_t n = std::min(fixed, message.size());
    // For a text "abc %d", the messages "abc 5" and "ab" both pass, and so does an empty one.
    return message.compare(0, n, text, 0, n) == 0;
}

bool beginsRestoral(std::string_view message) {
    return message == zmq::logMessage(zmq::LogId::ApiRestoralBegin).text;
}

int logNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    // from_chars of an unsigned number takes no sign: a second one is none.
    unsigned long long magnitude = 0;
    const std::from_chars_result r =
        std::from_chars(text.data() + i, text.data() + text.size(), magnitude);
    if (r.ptr == text.data() + i) return 0;
    // The negative limit is 2147483648, one more than the positive one, so that int's minimum can
    // be reached.
    const unsigned long long limit =
        negative ? 0ull - static_cast<unsigned long long>(std::numeric_limits<int>::min())
                 : static_cast<unsigned long long>(std::numeric_limits<int>::max());
    // On overflow from_chars leaves magnitude at 0, so the error code must be tested as well as
    // the size.
    if (r.ec == std::errc::result_out_of_range || magnitude > limit) magnitude = limit;
    // Negated as long long, since 2147483648 does not fit an int.
    return negative ? static_cast<int>(0ll - static_cast<long long>(magnitude))
                    : static_cast<int>(magnitude);
}

std::size_t messageRoom(std::string_view tid) {
    const std::size_t prefix = 15 + tid.size();  // "HH:MM:SS tid:" and two blanks
    // The test keeps the unsigned subtraction from wrapping; a tid of 4 characters leaves 1023 -
    // 19 = 1004.
    return prefix < kLogLineMax ? kLogLineMax - prefix : 0;
}

template <typename Line>
std::size_t callStart(const std::vector<Line>& all, std::string_view tid) {
    std::size_t from = all.size();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!tid.empty() && all[i].tid != tid) continue;
        if (!beginsCall(all[i].message)) continue;
        // With a tid each later call overwrites the index, so the last one wins.
        from = i;
        if (tid.empty()) break;  // the first call
    }
    return from;
}

template <typename Line>
std::vector<StampedLine> callLinesFrom(const std::vector<Line>& all, std::size_t from) {
    std::vector<StampedLine> out;
    if (from >= all.size()) return out;
    const auto& thread = all[from].tid;
    for (std::size_t i = from; i < all.size(); ++i) {
        if (all[i].tid != thread) continue;
        // Without `i != from` the call's own first line would end it at once.
        if (i != from && beginsCall(all[i].message)) break;
        out.push_back(stampedOf(all[i]));
    }
    return out;
}

std::vector<StampedLine> callLines(const std::vector<StampedLine>& all, const std::string& tid) {
    return callLinesFrom(all, callStart(all, tid));
}

// The templates are defined in this file, so other files can link only the line types instantiated
// here.
template std::size_t callStart(const std::vector<StampedLine>&, std::string_view);
template std::size_t callStart(const std::vector<LineView>&, std::string_view);
template std::vector<StampedLine> callLinesFrom(const std::vector<StampedLine>&, std::size_t);
template std::vector<StampedLine> callLinesFrom(const std::vector<LineView>&, std::size_t);

}  // namespace quroexplain
