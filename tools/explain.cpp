// Telling a call's story: the explanation of a failure and the -v lines
// (see explain.h).
#include "explain.h"

#include <algorithm>

#include "error_names.h"
#include "exit_status.h"
#include "zmquro.h"

namespace quroquery {

namespace {

// Turns a CallStory into text, either the explanation of a failed call or the -v lines. Both walk
// the conversations in stored order, name each peer through whereWords, and take a non-empty
// failure text as the sign that a conversation failed. explainFailure also chooses the code behind
// the exit status, which can differ from the one the call returned. Nothing here changes the
// story.
std::string codeWords(std::int32_t code) {
    const std::string name = errorName(code);
    return hexCode(code) + (name.empty() ? "" : " " + name);
}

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

// The linear search keeps the order of first appearance, which sorting would lose. The same
// failure seen in two conversations is told once.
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
    e.exitStatus = exitStatusOf(cause);
    return e;
}

namespace {

std::string msWords(long from, long to) {
    return from >= 0 && to >= from ? " (" + std::to_string(to - from) + " ms)" : "";
}

// The -v line of one way the centre code came, as the log tells it.
std::string codeStepLine(const CodeStep& s, const std::string& codeFile) {
    const std::string code = s.code.empty() ? "" : " " + s.code;
    if (s.kind == CodeStep::FromFile)
        return ";; centre code" + code + ": from the file " + codeFile;
    std::string l = ";; centre code" + code + ": ";
    if (s.failure != 0) {
        l += "not resolved (" + codeWords(s.failure) + ")";
    } else {
        l += s.kind == CodeStep::ResolvedAgain
                 ? "resolved again, since the query delivered no gateway"
             : s.afresh ? "resolved afresh (QryType 1: the file was not read)"
             : s.noFile ? "resolved (there was no file yet)"
                        : "resolved";
        l += s.unsaved ? ", but its file " + codeFile + " could not be written"
                       : ", saved to " + codeFile;
    }
    return l + msWords(s.startMs, s.endMs);
}

std::vector<std::string> conversationLines(const Conversation& c) {
    std::string l = ";; " + whereWords(c) + ": ";
    l += c.failure.empty() ? c.outcome : c.step + " failed: " + c.failure;
    if (c.failure.empty() && c.outcome.empty()) l += "no answer read";
    std::vector<std::string> out{l + " (" + std::to_string(c.endMs - c.startMs) + " ms)"};
    // Every attempt that failed, the ones before the address that answered
    // included.
    for (const ConnectTry& t : c.tries) {
        if (!t.failure.empty()) out.push_back(";;   tried " + t.address + ": " + t.failure);
    }
    return out;
}

}  // namespace

std::vector<std::string> describeCall(const CallStory& story, const std::string& codeFile,
                                      long startUpMs, long callMs) {
    std::vector<std::string> out;
    std::string order;
    for (const std::string& p : story.portalOrder) order += (order.empty() ? "" : ", ") + p;
    out.push_back(";; start-up: " + std::to_string(startUpMs) +
                  " ms; portals in the order the start-up ranked them: " +
                  (order.empty() ? "(none logged)" : order));
    // Conversations and centre-code steps in the order their last lines came.
    std::vector<std::pair<std::size_t, std::vector<std::string>>> events;
    const Conversation* server = nullptr;
    for (const Conversation& c : story.conversations) {
        events.emplace_back(c.endLine, conversationLines(c));
        if (c.peer == Peer::Portal && c.purpose == Purpose::GatewayList && c.failure.empty()) {
            server = &c;
        }
    }
    for (const CodeStep& s : story.codeSteps) {
        events.emplace_back(s.endLine, std::vector<std::string>{codeStepLine(s, codeFile)});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& e : events) out.insert(out.end(), e.second.begin(), e.second.end());
    if (server != nullptr) {
        std::string l = ";; SERVER: portal " + server->address;
        if (!server->proxy.empty()) l += " through proxy " + server->proxy;
        out.push_back(l);
    }
    out.push_back(";; Query time: " + std::to_string(callMs) + " msec");
    return out;
}

}  // namespace quroquery
