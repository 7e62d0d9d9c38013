// QURO_ExplainLastCall: the explanation library's one export (see
// include/zmquro_explain.h). What quro-query prints after a failed call,
// as a record: read the run log, pick the calling thread's last call, tell
// its story. No exception leaves it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "call_story.h"
#include "explanation.h"
#include "log/line_reader.h"
#include "platform/platform.h"
#include "stream/timeout.h"
#include "run_log_lines.h"
#include "zmquro.h"
#include "zmquro_explain.h"

static_assert(sizeof(QuroExplanation) == 9452, "the record's layout is part of the ABI");

namespace quroexplain {

namespace {

// At most this much of a log is read: a terminal that runs for a day writes
// many calls, and the last one is near the end.
constexpr long kLogReadMax = 64L * 1024 * 1024;

bool readLog(const char* path, std::vector<StampedLine>* lines) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    std::string text;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        if (size > kLogReadMax)
            std::fseek(f, size - kLogReadMax, SEEK_SET);
        else
            std::fseek(f, 0, SEEK_SET);
    }
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
    std::fclose(f);
    takeLogLines(&text, 0, lines);  // a last line without its line end is not read
    return true;
}

// `text` into a field of `size` bytes, NUL-terminated, cut at the end of a
// UTF-8 character.
template <std::size_t size>
void putField(char (&field)[size], const std::string& text) {
    std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// The mapped time-out of the call, for the words of a connection that timed
// out: its own argument, or the library's longest.
int callTimeout(const std::vector<StampedLine>& call) {
    for (const StampedLine& l : call) {
        const auto m = zmq::matchLogLine(l.message, messageRoom(l.tid));
        if (m && m->id == zmq::LogId::ArgOverTime && !m->values.empty()) {
            return zmq::streamTimeoutMs(std::atoi(m->values[0].c_str()));
        }
    }
    return 3000;
}

void explain(const char* path, std::int32_t code, QuroExplanation* out) {
    out->code = code;
    out->cause = code;
    std::vector<StampedLine> lines;
    if (!readLog(path, &lines)) {
        putField(out->sentence, std::string("there is no run log to read at ") + path);
        putField(out->text, std::string(out->sentence) + "\n");
        return;
    }
    const std::string tid = std::to_string(plat::currentThreadId());
    const std::vector<StampedLine> call = callLines(lines, tid);
    if (call.empty()) {
        putField(out->sentence, "the run log holds no call of this thread");
        putField(out->text, std::string(out->sentence) + "\n");
        return;
    }
    out->found = 1;
    const auto first = zmq::matchLogLine(call.front().message, messageRoom(tid));
    putField(out->call, first && first->id == zmq::LogId::ApiRestoralBegin ? "QURO_RestoralContext"
                                                                           : "QURO_GetSwitchList");
    const CallStory story = readCallStory(lines, callTimeout(call), tid);
    const Explanation e =
        explainFailure(code, story, story.customer.empty() ? "(the customer's)" : story.customer);
    out->cause = e.cause;
    putField(out->peer, e.peer);
    putField(out->step, e.step);
    putField(out->sentence, e.sentence);
    std::string text;
    for (const std::string& l : e.lines) text += l + "\n";
    putField(out->text, text);
}

}  // namespace

}  // namespace quroexplain

extern "C" QURO_EXPLAIN_API int32_t QURO_ExplainLastCall(const char* pLogPath, int32_t Code,
                                                         QuroExplanation* pExplanation) {
    if (pLogPath == nullptr || pExplanation == nullptr) return QURO_ERR_INVALID_ARGUMENT;
    std::memset(pExplanation, 0, sizeof(*pExplanation));
    try {
        quroexplain::explain(pLogPath, Code, pExplanation);
    } catch (...) {
        // Out of memory, the one thing that throws here: the record says so.
        std::memset(pExplanation, 0, sizeof(*pExplanation));
        pExplanation->code = pExplanation->cause = Code;
        std::strcpy(pExplanation->sentence, "the run log could not be read (out of memory)");
        std::strcpy(pExplanation->text, "the run log could not be read (out of memory)\n");
    }
    return 0;
}
