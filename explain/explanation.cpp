// The explanation of a failure, told from the call's story (see
// explanation.h).
#include "explanation.h"

#include <algorithm>

#include "cause_class.h"
#include "code_words.h"
#include "zmquro.h"
#include "zmquro_explain.h"

namespace quroexplain {

namespace {

const char* purposeWords(const Conversation& c) {
    switch (c.purpose) {
        case Purpose::Lookup:
            return "centre-code lookup";
        case Purpose::GatewayList:
            return "gateway list";
        case Purpose::CenterCode:
            return "login and centre code";
    }
    return "";
}

}  // namespace

// "gateway 127.0.0.1:47102".
std::string peerWords(const Conversation& c) {
    std::string s = c.peer == Peer::Portal ? "portal" : "gateway";
    return c.address.empty() ? s : s + " " + c.address;
}

// "portal 127.0.0.1:47001 (gateway list, through proxy 127.0.0.1:1080)".
std::string whereWords(const Conversation& c) {
    std::string s = peerWords(c) + " (" + purposeWords(c);
    if (!c.proxy.empty()) s += ", through proxy " + c.proxy;
    return s + ")";
}

namespace {

// The lines of one failed conversation: one per connection attempt that
// failed when no connection was made, otherwise the failing step.
std::vector<std::string> failureLines(const Conversation& c) {
    std::vector<std::string> out;
    const bool proxy = c.step == "proxy";
    if ((c.step == "connection" || proxy) && !c.tries.empty()) {
        for (const ConnectTry& t : c.tries) {
            if (t.failure.empty()) continue;
            Conversation one = c;
            one.address = t.address;
            out.push_back(whereWords(one) + ": " + t.failure);
        }
        // Through a proxy the step's own words follow (the credentials it
        // refused, ...); a connection's attempts are the whole story.
        if (!out.empty() && !proxy) return out;
    }
    out.push_back(whereWords(c) + ", " + c.step + ": " + c.failure + " [" + codeWords(c.code) +
                  "]");
    return out;
}

void addOnce(std::vector<std::string>* lines, const std::string& line) {
    if (std::find(lines->begin(), lines->end(), line) == lines->end()) lines->push_back(line);
}

// The attempt whose result a query returned: the second when it ran one
// (the resolution after an attempt that delivered nothing worked),
// otherwise the first. A restoral is its first attempt alone.
Phase decidingPhase(const CallStory& story) {
    for (const CodeStep& s : story.codeSteps) {
        if (s.kind == CodeStep::ResolvedAgain && s.ended && s.failure == 0) {
            return Phase::SecondAttempt;
        }
    }
    return Phase::FirstAttempt;
}

// The line that ends in the step's code, where no peer's text stands.
std::string withCode(std::string line, std::int32_t code) {
    const std::string tail = " [" + codeWords(code) + "]";
    if (line.size() < tail.size() || line.compare(line.size() - tail.size(), tail.size(), tail)) {
        line += tail;
    }
    return line;
}

// The head line: the code, and for 0x100F the resolution's own.
std::string headLine(std::int32_t code, const CallStory& story, const std::string& codeFile) {
    if (code != QURO_ERR_CENTER_CODE) return codeWords(code) + ", where it failed:";
    std::string head = codeWords(code) + ": the customer's centre code could not be resolved";
    if (story.codeFileMissing) head += " (there was no usable centre-code file " + codeFile + ")";
    if (story.resolveFailure != 0 && story.resolveFailure != code) {
        head += "; the resolution ended with " + codeWords(story.resolveFailure);
    }
    return head;
}

// No failed step names the cause: a list the portal gave whose gateways are
// none of the asked kind, or nothing at all.
void explainWithoutStep(std::int32_t code, const CallStory& story, Explanation* e) {
    const Conversation* list = nullptr;
    for (const Conversation& c : story.conversations) {
        if (c.purpose == Purpose::GatewayList && !c.outcome.empty()) list = &c;
    }
    if (code == QURO_ERR_NO_GATEWAYS && list != nullptr) {
        e->peer = peerWords(*list);
        e->step = "gateway list";
        e->causeClass = QURO_CAUSE_NO_GATEWAYS;
        e->sentence = whereWords(*list) + ": " + list->outcome +
                      ", none of them usable for the type and family asked";
    } else if (code == QURO_ERR_NULL_SWITCHLIST) {
        e->causeClass = classOfCode(code);
        e->sentence = "the call was given a null pSwitchList, so it asked no portal";
    } else {
        e->causeClass = classOfCode(code);
        e->sentence = "the run log names no cause";
    }
    e->lines.push_back("  " + e->sentence);
}

}  // namespace

Explanation explainFailure(std::int32_t code, const CallStory& story, const std::string& codeFile) {
    Explanation e;
    const Phase deciding = decidingPhase(story);
    const Conversation* last = nullptr;
    std::vector<std::string> details;
    for (const Conversation& c : story.conversations) {
        if (c.failure.empty()) continue;
        if (c.phase == deciding) last = &c;
        const char* again = c.phase == Phase::ResolvedAgain ? "(resolving again) " : "";
        for (const std::string& l : failureLines(c)) addOnce(&details, again + l);
    }
    e.cause = code;
    if (code == QURO_ERR_CENTER_CODE) {
        e.cause = story.resolveFailure != 0 ? story.resolveFailure
                                            : (last != nullptr ? last->code : code);
    }
    e.lines.push_back(headLine(code, story, codeFile));
    for (const std::string& l : details) e.lines.push_back("  " + l);
    if (!story.unwritableFile.empty()) {
        const std::string l = "the centre code was found, but its file " + codeFile +
                              " could not be written: is the working directory writable?";
        e.lines.push_back("  " + l);
        e.step = "centre-code file";
        e.sentence = l;
        e.cause = QURO_ERR_CENTER_CODE;
        e.causeClass = QURO_CAUSE_WORKDIR;
    } else if (last != nullptr) {
        e.peer = peerWords(*last);
        e.step = last->step;
        e.causeClass =
            last->causeClass != QURO_CAUSE_UNKNOWN ? last->causeClass : classOfCode(last->code);
        // The last line of the failure (for a connection: its last attempt),
        // with the step's code.
        e.sentence = withCode(failureLines(*last).back(), last->code);
    } else {
        explainWithoutStep(code, story, &e);
    }
    return e;
}

}  // namespace quroexplain
