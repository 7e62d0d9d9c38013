// How the story reader reads a line and keeps the conversation it belongs
// to (story_reader.h).
#include "story_reader.h"

#include "cause_class.h"
#include "peer_text.h"
#include "peer_words.h"

namespace quroexplain {

using zmq::LogId;

// The centre code of a gateway-list line. The code leads the line, so a
// code holding the line's own words could split it elsewhere: where the
// call's code is known from its own line (the file's or the resolution's,
// where it is the last value), and the line begins with it, that code is
// the one.
std::string StoryReader::knownCentre(const std::string& message, const std::string& read) const {
    const std::string head = "query switch ( systemCentercode: " + rawCode_ + " ) to portal ( ";
    return message.rfind(head, 0) == 0 ? shownText(rawCode_) : read;
}

// A line read as one message. After a request the answer line is read as
// the answer; a verdict line of a gateway's code counts only after the
// gateway's close line (before it, the text is the answer's).
std::optional<zmq::LogMatch> StoryReader::read(const StampedLine& l) {
    const std::size_t room = messageRoom(l.tid);
    if (answerNext_) {
        std::optional<zmq::LogMatch> m = zmq::matchLogLineAs(*answerNext_, l.message, room);
        if (m) return m;
    }
    std::optional<zmq::LogMatch> m = zmq::matchLogLine(l.message, room);
    if (m && m->id == LogId::CodeRefused && !gatewayClosed_) {
        std::optional<zmq::LogMatch> answer =
            zmq::matchLogLineAs(LogId::CodeAnswer, l.message, room);
        if (answer) return answer;
    }
    return m;
}

void StoryReader::line(const StampedLine& l) {
    std::optional<zmq::LogMatch> match = read(l);
    ++index_;
    if (!match) return;
    zmq::LogMatch& m = *match;
    if ((m.id == LogId::CodeFileFound || m.id == LogId::CodeQueryDone) && !m.values.empty()) {
        rawCode_ = m.values[0];
    }
    for (std::string& v : m.values) v = shownText(v);
    if (Conversation* c = current()) {
        c->endMs = l.ms;
        c->endLine = index_;
    }
    if (answerNext_ && m.id == *answerNext_) answerNext_.reset();
    codeLine(m, l.ms);
    note(m, l);
}

void StoryReader::begin(Peer peer, long ms) {
    Conversation c;
    c.peer = peer;
    c.purpose = peer == Peer::Gateway ? Purpose::CenterCode
                                      : (resolving_ ? Purpose::Lookup : Purpose::GatewayList);
    c.phase = phase_;
    c.startMs = c.endMs = ms;
    s_.conversations.push_back(c);
    open_ = true;
    keyExchange_ = false;
}

// The first failure of a conversation is its cause; what follows is the
// library closing up.
// Lines that judge an answer ("number is 0", "parse answer ... fail") come
// after the close line: they belong to the conversation just ended.
// `causeClass` -1: the class the code names (cause_class.h).
void StoryReader::fail(const std::string& step, const std::string& why, std::int32_t code,
                       std::int32_t causeClass) {
    Conversation* c = s_.conversations.empty() ? nullptr : &s_.conversations.back();
    if (c == nullptr || !c->failure.empty()) return;
    c->step = step;
    c->failure = why;
    c->code = code;
    c->causeClass = causeClass >= 0 ? causeClass : classOfCode(code);
}

void StoryReader::connectFailed(const std::vector<std::string>& a) {
    Conversation* c = current();
    if (c == nullptr || c->tries.empty()) return;
    ConnectTry& t = c->tries.back();
    if (t.failure.empty()) t.failure = socketErrorWords(toInt(a, 3), overTime_);
}

// A send or receive of the key exchange or a request that failed.
// `received`: the receive's result (0: the peer closed), or 1 for a send.
void StoryReader::exchangeFailed(const char* what, std::int32_t code, int received) {
    std::string why;
    if (received == 0) {
        why = std::string("the peer closed the connection during the ") + what;
    } else if (received < 0) {
        why = std::string("no answer to the ") + what + " " + withinWords(overTime_) +
              ", or the connection broke";
    } else {
        why = std::string("the connection broke while sending the ") + what;
    }
    fail(keyExchange_ ? "key exchange" : "request", why, code);
}

}  // namespace quroexplain
