// The explanation of a failure, told from the call's story (see
// explanation.h).
#include "explanation.h"

#include <algorithm>

#include "code_words.h"
#include "zmquro.h"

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

}  // namespace

Explanation explainFailure(std::int32_t code, const CallStory& story, const std::string& codeFile) {
    Explanation e;
    const Conversation* last = nullptr;
    std::vector<std::string> details;
    for (const Conversation& c : story.conversations) {
        if (c.failure.empty()) continue;
        last = &c;
        for (const std::string& l : failureLines(c)) addOnce(&details, l);
    }
    // The code that names the cause: the resolution's own for 0x100F.
    std::int32_t cause = code;
    if (code == QURO_ERR_CENTER_CODE) {
        cause = story.resolveFailure != 0 ? story.resolveFailure
                                          : (last != nullptr ? last->code : code);
        std::string head = codeWords(code) + ": the customer's centre code could not be resolved";
        if (story.codeFileMissing) head += " (there is no centre-code file " + codeFile + " yet)";
        if (story.resolveFailure != 0 && story.resolveFailure != code) {
            head += "; the resolution ended with " + codeWords(story.resolveFailure);
        }
        e.lines.push_back(head);
    } else {
        e.lines.push_back(codeWords(code) + ", where it failed:");
    }
    for (const std::string& l : details) e.lines.push_back("  " + l);
    if (last != nullptr) {
        e.peer = peerWords(*last);
        e.step = last->step;
        // The last line of the failure (for a connection: its last attempt),
        // with the step's code.
        // A step's line ends in its code already; an attempt's does not.
        // Judged by the line's end, where no peer's text stands.
        e.sentence = failureLines(*last).back();
        const std::string withCode = " [" + codeWords(last->code) + "]";
        if (e.sentence.size() < withCode.size() ||
            e.sentence.compare(e.sentence.size() - withCode.size(), withCode.size(), withCode) !=
                0) {
            e.sentence += withCode;
        }
    }
    if (!story.unwritableFile.empty()) {
        const std::string l = "the centre code was found, but its file " + codeFile +
                              " could not be written: is the working directory writable?";
        e.lines.push_back("  " + l);
        e.step = "centre-code file";
        e.sentence = l;
        cause = QURO_ERR_CENTER_CODE;
    }
    if (details.empty() && story.unwritableFile.empty()) {
        const Conversation* list = nullptr;
        for (const Conversation& c : story.conversations) {
            if (c.purpose == Purpose::GatewayList && !c.outcome.empty()) list = &c;
        }
        if (code == QURO_ERR_NO_GATEWAYS && list != nullptr) {
            e.peer = peerWords(*list);
            e.step = "gateway list";
            e.sentence = whereWords(*list) + ": " + list->outcome +
                         ", none of them usable for the type and family asked";
            e.lines.push_back("  " + e.sentence);
        } else {
            e.sentence = "the run log names no cause";
            e.lines.push_back("  " + e.sentence);
        }
    }
    if (e.sentence.empty()) e.sentence = e.lines.front();
    e.cause = cause;
    return e;
}

}  // namespace quroexplain
