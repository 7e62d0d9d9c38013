// Reading the run log's line form (see run_log_lines.h).
#include "run_log_lines.h"

#include "log/messages.h"

namespace quroquery {

bool parseLogLine(const std::string& line, std::string* tid, std::string* message) {
    // "HH:MM:SS " is 9 characters, then "tid:".
    if (line.size() < 13 || line.compare(9, 4, "tid:") != 0) return false;
    // The thread ends at the first double blank; later ones stay in the message. "12:34:56 tid:7
    // a  b" gives "7" and "a  b".
    const std::size_t gap = line.find("  ", 13);
    if (gap == std::string::npos) return false;
    *tid = line.substr(13, gap - 13);
    *message = line.substr(gap + 2);
    return true;
}

std::vector<StampedLine> callLines(const std::vector<StampedLine>& all) {
    std::vector<StampedLine> out;
    std::string tid;
    for (const StampedLine& l : all) {
        // An empty `tid` means that no call has begun yet. The beginning line sets it and is
        // itself kept below; without such a line the result is empty.
        if (tid.empty()) {
            const auto m = zmq::matchLogLine(l.message);
            if (!m ||
                (m->id != zmq::LogId::ApiQueryBegin && m->id != zmq::LogId::ApiRestoralBegin)) {
                continue;
            }
            tid = l.tid;
        }
        if (l.tid == tid) out.push_back(l);
    }
    return out;
}

}  // namespace quroquery
