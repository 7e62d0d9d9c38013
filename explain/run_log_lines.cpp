// Reading the run log's line form (see run_log_lines.h).
#include "run_log_lines.h"

#include "log/line_reader.h"

namespace quroexplain {

static_assert(kLogLineMax == zmq::RunLog::kLineMax, "the writer's longest line");

bool parseLogLine(const std::string& line, std::string* tid, std::string* message) {
    // "HH:MM:SS " is 9 characters, then "tid:".
    if (line.size() < 13 || line.size() > kLogLineMax || line.compare(9, 4, "tid:") != 0) {
        return false;
    }
    const std::size_t gap = line.find("  ", 13);
    if (gap == std::string::npos) return false;
    *tid = line.substr(13, gap - 13);
    *message = line.substr(gap + 2);
    return true;
}

void takeLogLines(std::string* text, long ms, std::vector<StampedLine>* lines) {
    std::size_t start = 0, end;
    while ((end = text->find('\n', start)) != std::string::npos) {
        std::string line = text->substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        StampedLine s;
        s.ms = ms;
        if (parseLogLine(line, &s.tid, &s.message)) lines->push_back(std::move(s));
        start = end + 1;
    }
    text->erase(0, start);
}

namespace {

bool beginsCall(const StampedLine& l) {
    const auto m = zmq::matchLogLine(l.message, messageRoom(l.tid));
    return m && (m->id == zmq::LogId::ApiQueryBegin || m->id == zmq::LogId::ApiRestoralBegin);
}

}  // namespace

std::size_t messageRoom(const std::string& tid) {
    const std::size_t prefix = 15 + tid.size();  // "HH:MM:SS tid:" and two blanks
    return prefix < kLogLineMax ? kLogLineMax - prefix : 0;
}

std::size_t callStart(const std::vector<StampedLine>& all, const std::string& tid) {
    std::size_t from = all.size();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!tid.empty() && all[i].tid != tid) continue;
        if (!beginsCall(all[i])) continue;
        from = i;
        if (tid.empty()) break;  // the first call
    }
    return from;
}

std::vector<StampedLine> callLines(const std::vector<StampedLine>& all, const std::string& tid) {
    const std::size_t from = callStart(all, tid);
    std::vector<StampedLine> out;
    if (from == all.size()) return out;
    const std::string& thread = all[from].tid;
    for (std::size_t i = from; i < all.size(); ++i) {
        if (all[i].tid != thread) continue;
        if (i != from && beginsCall(all[i])) break;
        out.push_back(all[i]);
    }
    return out;
}

}  // namespace quroexplain
