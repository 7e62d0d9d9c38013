// The -v lines of a call, told from its story (see verbose_lines.h).
#include "verbose_lines.h"

#include <algorithm>
#include <utility>

#include "explain/code_words.h"
#include "explain/explanation.h"

namespace quroquery {

using quroexplain::CallStory;
using quroexplain::CodeStep;
using quroexplain::codeWords;
using quroexplain::ConnectTry;
using quroexplain::Conversation;
using quroexplain::Peer;
using quroexplain::Purpose;
using quroexplain::whereWords;

namespace {

std::string msWords(long from, long to) {
    return from >= 0 && to >= from ? " (" + std::to_string(to - from) + " ms)" : "";
}

// The -v line of one way the centre code came, as the log tells it: a
// resolution that failed found no code and wrote no file; one that found
// it saved it unless its own line says the file could not be written.
std::string codeStepLine(const CodeStep& s, const std::string& codeFile) {
    const std::string code = s.code.empty() ? "" : " " + s.code;
    if (s.kind == CodeStep::FromFile)
        return ";; centre code" + code + ": from the file " + codeFile;
    std::string l = ";; centre code" + code + ": ";
    const bool again = s.kind == CodeStep::ResolvedAgain;
    if (s.failure != 0) {
        l += again ? "not resolved again after the query delivered no gateway" : "not resolved";
        if (s.failure > 0) l += " (" + codeWords(s.failure) + ")";
        l += ", no file written";
    } else if (!s.ended) {
        l += "a resolution begun, whose end is not in the log";
    } else {
        l += again      ? "resolved again, since the query delivered no gateway"
             : s.afresh ? "resolved afresh (QryType 1: the file was not read)"
             : s.noFile ? "resolved (there was no usable centre-code file)"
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
