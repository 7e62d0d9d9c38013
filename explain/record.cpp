// Filling the explanation's record (see record.h).
#include "record.h"

#include <cstring>
#include <vector>

#include "cause_class.h"
#include "code_words.h"
#include "explanation.h"
#include "log/line_reader.h"
#include "peer_text.h"
#include "run_log_lines.h"
#include "stream/timeout.h"
#include "zmquro.h"

static_assert(sizeof(QuroExplanation) == 9456, "the record's layout is part of the ABI");

namespace quroexplain {

namespace {

// `text` into a field of `size` bytes: escaped where it would break the
// record's promise, NUL-terminated, cut at the end of a UTF-8 character.
template <std::size_t size>
void putField(char (&field)[size], const std::string& text, bool lineFeeds = false) {
    const std::string safe = escapedUtf8(text, lineFeeds);
    std::size_t n = safe.size() < size - 1 ? safe.size() : size - 1;
    while (n > 0 && n < safe.size() && (static_cast<unsigned char>(safe[n]) & 0xC0) == 0x80) --n;
    std::memcpy(field, safe.data(), n);
    field[n] = '\0';
}

void putSentence(QuroExplanation* out, const std::string& sentence) {
    putField(out->sentence, sentence);
    putField(out->text, sentence + "\n", true);
}

// The mapped time-out of `l`'s OverTime, when it is the line of one.
template <typename Line>
int timeoutOf(const Line& l) {
    if (!mayBeLineOf(zmq::LogId::ArgOverTime, l.message)) return 0;
    const auto m = zmq::matchLogLine(l.message, messageRoom(l.tid));
    if (!m || m->id != zmq::LogId::ArgOverTime || m->values.empty()) return 0;
    return zmq::streamTimeoutMs(logNumber(m->values[0]));
}

// The mapped time-out the call waited: its own OverTime, or for a restoral
// the last query's before it (any thread's: the calls take turns); 0 when
// the log holds none, as for a restoral before any query of the log.
int callTimeout(const std::vector<LineView>& lines, std::size_t from,
                const std::vector<StampedLine>& call) {
    for (const StampedLine& l : call) {
        if (const int t = timeoutOf(l)) return t;
    }
    for (std::size_t i = from; i > 0; --i) {
        if (const int t = timeoutOf(lines[i - 1])) return t;
    }
    return 0;
}

}  // namespace

bool explainFromCodeAlone(std::int32_t code, QuroExplanation* out) {
    const char* why = nullptr;
    if (code == QURO_ERR_NOT_STARTED) {
        why =
            "the library was not started (QURO_InitInstance had not succeeded, or "
            "QURO_ExitInstance came before the call)";
    } else if (code == QURO_ERR_INVALID_ARGUMENT) {
        why =
            "the customer number was unusable (it must be 1 to 63 ASCII letters, digits, \"-\" "
            "or \"_\", and no device name such as CON), or QURO_InitInstance was given a "
            "null record";
    } else {
        return false;
    }
    out->code = out->cause = code;
    out->causeClass = QURO_CAUSE_CALLER;
    putSentence(out, std::string("the call returned before it wrote to the run log: ") + why +
                         " [" + codeWords(code) + "]");
    return true;
}

void explainFromLog(std::string text, const std::string& tid, std::int32_t code,
                    QuroExplanation* out) {
    out->code = code;
    out->cause = code;
    out->causeClass = classOfCode(code);
    // Views into `text`, which lives to the end; only the call's own lines
    // are copied. A last line without its line end is not read.
    const std::vector<LineView> lines = viewLogLines(text);
    const std::size_t from = callStart(lines, tid);
    const std::vector<StampedLine> call = callLinesFrom(lines, from);
    if (call.empty()) {
        putSentence(out, "the run log holds no call of this thread");
        return;
    }
    out->found = 1;
    putField(out->call,
             beginsRestoral(call.front().message) ? "QURO_RestoralContext" : "QURO_GetSwitchList");
    const CallStory story = readCallStory(lines, call, callTimeout(lines, from, call));
    const Explanation e =
        explainFailure(code, story, story.customer.empty() ? "(the customer's)" : story.customer);
    out->cause = e.cause;
    out->causeClass = e.causeClass;
    putField(out->peer, e.peer);
    putField(out->step, e.step);
    putField(out->sentence, e.sentence);
    std::string all;
    for (const std::string& l : e.lines) all += l + "\n";
    putField(out->text, all, true);
}

void explainWithoutLog(const char* path, LogFileState state, std::int32_t code,
                       QuroExplanation* out) {
    out->code = code;
    out->cause = code;
    out->causeClass = classOfCode(code);
    const std::string at = "the run log at " + shownPath(path);
    switch (state) {
        case LogFileState::NotRegular:
            putSentence(out, at + " is no regular file (a directory, a pipe or a device): it was "
                                  "not read");
            return;
        case LogFileState::Unreadable:
            putSentence(out, at + " could not be opened or read");
            return;
        case LogFileState::Endless:
            putSentence(out, at + " did not end within the " +
                                 std::to_string((kLogReadCap + kLogGrowthSlack) >> 20) +
                                 " MiB the explanation reads (an endless or fast-growing file): "
                                 "it was not read");
            return;
        default:
            break;
    }
    std::string directory;
    const DirectoryState dir = logDirectoryState(path, &directory);
    const std::string none = "there is no run log at " + shownPath(path);
    if (dir == DirectoryState::Unwritable && (code == QURO_ERR_CENTER_CODE || code == 0)) {
        // The library opens its log in the working directory of the start-up
        // and writes the centre-code files there: neither could be made. A
        // code found but not saved is a query's 0x100F and a restoral's 0.
        out->causeClass = QURO_CAUSE_WORKDIR;
        putField(out->step, "working directory");
        putSentence(out, none + ": its directory " + shownPath(directory) +
                             " takes no new file, so the library could write neither its run log "
                             "nor a customer's centre-code file there (start it in a writable "
                             "working directory)");
    } else if (dir == DirectoryState::Unwritable) {
        // Any other code has a cause of its own, which the log would have
        // told: the class stays the code's.
        putSentence(out, none + ": its directory " + shownPath(directory) +
                             " takes no new file, so the library could write no run log there "
                             "to tell the cause of " +
                             codeWords(code) + " (start it in a writable working directory)");
    } else if (dir == DirectoryState::Missing) {
        putSentence(out, none + ": its directory " + shownPath(directory) + " does not exist");
    } else {
        putSentence(out, none +
                             ": either the log was off (it is written only when "
                             "QURO_InitInstance was given a WriteLog other than 0, into the "
                             "working directory of the start-up), or the file was renamed or "
                             "removed after the start-up (the library then writes on into the "
                             "renamed file until QURO_ExitInstance)");
    }
}

}  // namespace quroexplain
