// The reader that tells a call's story from its run log lines, one line at
// a time (call_story.h is its entry). Its parts are in files of their own:
// story_reader.cpp how a line is read and a conversation kept,
// story_code.cpp where the centre code came from, story_lines.cpp what each
// line of a conversation says, story_proxy.cpp what a proxy said,
// story_answers.cpp what a peer answered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "log/line_reader.h"
#include "run_log_lines.h"
#include "story.h"

namespace quroexplain {

// Value `i` of a line's values as a number, or 0 when the line has fewer.
inline int toInt(const std::vector<std::string>& args, std::size_t i) {
    return i < args.size() ? logNumber(args[i]) : 0;
}

// Value `i` of a line's values, or "" when the line has fewer.
inline std::string arg(const std::vector<std::string>& args, std::size_t i) {
    return i < args.size() ? args[i] : std::string();
}

// Reads the lines of one call, in the order of the log, into `story`.
// `overTimeMs` is the mapped time-out, for the words of a time-out (0: not
// known).
class StoryReader {
public:
    StoryReader(CallStory* story, int overTimeMs) : s_(*story), overTime_(overTimeMs) {}
    void line(const StampedLine& l);

private:
    Conversation* current() { return open_ ? &s_.conversations.back() : nullptr; }
    Conversation* lastConversation() {
        return s_.conversations.empty() ? nullptr : &s_.conversations.back();
    }
    CodeStep* resolution() {
        return resolving_ && !s_.codeSteps.empty() ? &s_.codeSteps.back() : nullptr;
    }
    std::optional<zmq::LogMatch> read(const StampedLine& l);
    void note(const zmq::LogMatch& m, const StampedLine& l);
    // story_code.cpp
    void codeLine(const zmq::LogMatch& m, long ms);
    void resolveBegin(CodeStep::Kind kind, long ms);
    void resolveEnd(long ms);
    void restoralEnd(long ms);
    // story_reader.cpp
    void begin(Peer peer, long ms);
    void fail(const std::string& step, const std::string& why, std::int32_t code,
              std::int32_t causeClass = -1);
    void connectFailed(const std::vector<std::string>& a);
    void connectionFailed(const zmq::LogMatch& m);
    void exchangeFailed(const char* what, std::int32_t code, int received);
    // story_proxy.cpp
    bool proxyLine(const zmq::LogMatch& m);
    void proxyTarget(const std::vector<std::string>& a, const std::string& why,
                     std::int32_t causeClass);
    void proxyEvent(const std::string& words, std::int32_t causeClass);
    void httpVerdict(zmq::LogId id);
    void proxyFailed();
    bool unknownProxyType(std::int32_t code);
    // story_answers.cpp
    void lookupAnswer(const std::string& answer);
    void listAnswer(const std::string& answer);
    void gatewayAnswer(const std::string& answer, bool login);

    CallStory& s_;
    int overTime_;
    bool open_ = false;
    bool resolving_ = false;
    bool inQuery_ = false;
    bool keyExchange_ = false;    // between the connection and the first request
    bool gatewayClosed_ = false;  // the verdict lines of a gateway follow its close
    Phase phase_ = Phase::FirstAttempt;
    int qryType_ = 0;
    std::size_t index_ = 0;
    // The answer the library writes next, after a request line: read as
    // that message first, whatever else a peer's text in it would fit.
    std::optional<zmq::LogId> answerNext_;
    std::string rawCode_;  // the call's centre code as its own line gave it
    std::string knownCentre(const std::string& message, const std::string& read) const;
};

}  // namespace quroexplain
