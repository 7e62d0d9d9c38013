// Reading a call's story from its run log lines (see call_story.h).
#include "call_story.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "log/line_reader.h"
#include "peer_text.h"
#include "peer_words.h"
#include "query_args.h"
#include "zmquro.h"

namespace quroquery {

using zmq::LogId;

// Rounds to a step rather than passing the value on: 1001 to 2999 give 2000, while 1000 and below,
// zero and negatives included, give 1000.
int mappedTimeout(std::int32_t requestedMs) {
    if (requestedMs >= 3000) return 3000;
    if (requestedMs > 1000) return 2000;
    return 1000;
}

namespace {

// A missing value reads as 0, and so does text that does not start with a number, so callers
// cannot tell either from a real 0.
int toInt(const std::vector<std::string>& args, std::size_t i) {
    return i < args.size() ? std::atoi(args[i].c_str()) : 0;
}

std::string arg(const std::vector<std::string>& args, std::size_t i) {
    return i < args.size() ? args[i] : std::string();
}

class Reader {
public:
    Reader(CallStory* story, int overTimeMs) : s_(*story), overTime_(overTimeMs) {}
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
    void codeLine(const zmq::LogMatch& m, long ms);
    void resolveBegin(CodeStep::Kind kind, long ms);
    void resolveEnd(long ms);
    void begin(Peer peer, long ms);
    void fail(const std::string& step, const std::string& why, std::int32_t code);
    void connectFailed(const std::vector<std::string>& a);
    void exchangeFailed(const char* what, std::int32_t code, int received);
    void proxyTarget(const std::vector<std::string>& a, const std::string& why);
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
    int qryType_ = 0;
    std::size_t index_ = 0;
    // The answer the library writes next, after a request line: read as
    // that message first, whatever else a peer's text in it would fit.
    std::optional<LogId> answerNext_;
    std::string rawCode_;  // the call's centre code as its own line gave it
    std::string knownCentre(const std::string& message, const std::string& read) const;
};

// The centre code of a gateway-list line. The code leads the line, so a
// code holding the line's own words could split it elsewhere: where the
// call's code is known from its own line (the file's or the resolution's,
// where it is the last value), and the line begins with it, that code is
// the one.
std::string Reader::knownCentre(const std::string& message, const std::string& read) const {
    const std::string head = "query switch ( systemCentercode: " + rawCode_ + " ) to portal ( ";
    return message.rfind(head, 0) == 0 ? shownText(rawCode_) : read;
}

// A line read as one message. After a request the answer line is read as
// the answer; a verdict line of a gateway's code counts only after the
// gateway's close line (before it, the text is the answer's).
std::optional<zmq::LogMatch> Reader::read(const StampedLine& l) {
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

void Reader::resolveBegin(CodeStep::Kind kind, long ms) {
    CodeStep step;
    step.kind = kind;
    step.afresh = kind == CodeStep::Resolved && qryType_ == 1;
    step.noFile = kind == CodeStep::Resolved && qryType_ == 0;
    step.startMs = ms;
    s_.codeSteps.push_back(step);
    resolving_ = true;
    s_.resolveStartMs = ms;
}

void Reader::resolveEnd(long ms) {
    if (CodeStep* r = resolution()) {
        r->endMs = ms;
        r->endLine = index_;
    }
    s_.resolveEndMs = ms;
    resolving_ = false;
}

void Reader::begin(Peer peer, long ms) {
    Conversation c;
    c.peer = peer;
    // A portal conversation's purpose is a guess from context until an answer line arrives and
    // lookupAnswer or listAnswer sets it; without an answer the guess stays.
    c.purpose = peer == Peer::Gateway ? Purpose::CenterCode
                                      : (resolving_ ? Purpose::Lookup : Purpose::GatewayList);
    c.startMs = c.endMs = ms;
    s_.conversations.push_back(c);
    open_ = true;
    keyExchange_ = false;
}

// The first failure of a conversation is its cause; what follows is the
// library closing up.
// Lines that judge an answer ("number is 0", "parse answer ... fail") come
// after the close line: they belong to the conversation just ended.
void Reader::fail(const std::string& step, const std::string& why, std::int32_t code) {
    Conversation* c = s_.conversations.empty() ? nullptr : &s_.conversations.back();
    // An empty failure means none is recorded yet, so callers have to pass a non-empty why, or a
    // later line would replace step and code.
    if (c == nullptr || !c->failure.empty()) return;
    c->step = step;
    c->failure = why;
    c->code = code;
}

void Reader::connectFailed(const std::vector<std::string>& a) {
    Conversation* c = current();
    if (c == nullptr || c->tries.empty()) return;
    ConnectTry& t = c->tries.back();
    // Keeps words already set for this try, for instance by an earlier ConnectTimeout line.
    if (t.failure.empty()) t.failure = socketErrorWords(toInt(a, 3), overTime_);
}

// A send or receive of the key exchange or a request that failed.
// `received`: the receive's result (0: the peer closed), or 1 for a send.
void Reader::exchangeFailed(const char* what, std::int32_t code, int received) {
    std::string why;
    if (received == 0) {
        why = std::string("the peer closed the connection during the ") + what;
    } else if (received < 0) {
        why = std::string("no answer to the ") + what + " within " + std::to_string(overTime_) +
              " ms, or the connection broke";
    } else {
        why = std::string("the connection broke while sending the ") + what;
    }
    fail(keyExchange_ ? "key exchange" : "request", why, code);
}

void Reader::lookupAnswer(const std::string& answer) {
    Conversation* c = current();
    if (c == nullptr) return;
    c->purpose = Purpose::Lookup;
    // rfind with position 0 is a prefix test. Anything not starting with Y, an empty field
    // included, counts as a refusal.
    if (field(answer, 4).rfind("Y", 0) == 0) {
        c->outcome = field(answer, 16) + " gateways listed to ask for the centre code";
        return;
    }
    fail(
        "lookup",
        "the portal refused the centre-code lookup: " + refusal(field(answer, 5), field(answer, 6)),
        QURO_ERR_PORTAL_REFUSED);
}

void Reader::listAnswer(const std::string& answer) {
    Conversation* c = current();
    if (c == nullptr) return;
    c->purpose = Purpose::GatewayList;
    const std::string centre = "centre " + (c->centre.empty() ? "(none)" : c->centre);
    if (field(answer, 4).rfind("Y", 0) == 0) {
        const std::string count = field(answer, 16);
        c->outcome = count + " gateways listed for " + centre;
        // The outcome is kept beside the failure here, so a count of 0 leaves both. An empty count
        // also reads as 0 and fails.
        if (std::atoi(count.c_str()) <= 0) {
            fail("gateway list", "the portal listed no gateway for " + centre,
                 QURO_ERR_NO_GATEWAYS);
        }
        return;
    }
    const std::string code = field(answer, 5);
    if (code == "-1001") {
        fail("gateway list",
             "the portal answered that " + centre +
                 " is disabled: " + refusal(code, field(answer, 6)),
             QURO_ERR_CENTER_DISABLED);
    } else {
        fail("gateway list",
             "the portal refused the gateway list for " + centre + ": " +
                 refusal(code, field(answer, 6)),
             QURO_ERR_PORTAL_REFUSED);
    }
}

// A gateway's answer gives words only; its verdict is the library's own
// line after it (LoginRefused; CodeRefused or CodeUnusable after the close).
void Reader::gatewayAnswer(const std::string& answer, bool login) {
    Conversation* c = current();
    if (c == nullptr) return;
    const std::string words = refusal(field(answer, 4), field(answer, 5));
    if (login) {
        c->loginRefusal = words;
        return;
    }
    c->codeRefusal = words;
    if (field(answer, 3).rfind("N", 0) != 0) c->outcome = "centre code " + field(answer, 5);
}

// What the proxy answered for one target: an attempt of the conversation
// that the proxy refused, with the reason it gave.
void Reader::proxyTarget(const std::vector<std::string>& a, const std::string& why) {
    Conversation* c = current();
    if (c == nullptr) return;
    c->address = hostPortText(arg(a, 2), toInt(a, 3));
    c->tries.push_back({c->address, why});
}

// The centre code's own lines: where it came from, in the order of the log.
void Reader::codeLine(const zmq::LogMatch& m, long ms) {
    const std::vector<std::string>& a = m.values;
    switch (m.id) {
        case LogId::ArgCustNo:
            s_.customer = arg(a, 0);
            inQuery_ = true;
            break;
        case LogId::ArgQryType:
            qryType_ = toInt(a, 0);
            break;
        case LogId::CodeFileFound: {
            CodeStep step;
            step.code = s_.codeFromFile = arg(a, 0);
            step.endLine = index_;
            s_.codeSteps.push_back(step);
            resolving_ = false;
            break;
        }
        case LogId::CodeFileMissing:
            // QryType 1 logs it too, without looking at the file.
            if (qryType_ == 0) s_.codeFileMissing = true;
            break;
        case LogId::CodeQueryBegin:
            resolveBegin(CodeStep::Resolved, ms);
            break;
        case LogId::RestoralBegin:
            // QURO_RestoralContext resolves whether there is a file or not.
            resolveBegin(inQuery_ ? CodeStep::ResolvedAgain : CodeStep::Resolved, ms);
            s_.codeSteps.back().noFile = s_.codeSteps.back().afresh = false;
            break;
        case LogId::CodeQueryFail:
            s_.resolveFailure = toInt(a, 0);
            if (CodeStep* r = resolution()) r->failure = s_.resolveFailure;
            resolveEnd(ms);
            break;
        case LogId::CodeQueryDone:
            s_.resolvedCode = arg(a, 0);
            if (CodeStep* r = resolution()) r->code = s_.resolvedCode;
            resolveEnd(ms);
            break;
        case LogId::RestoralEnd:
            if (CodeStep* r = resolution()) {
                const Conversation* c = lastConversation();
                if (c != nullptr && c->peer == Peer::Gateway && c->failure.empty() &&
                    c->outcome.rfind("centre code ", 0) == 0) {
                    r->code = c->outcome.substr(12);
                    if (s_.resolvedCode.empty()) s_.resolvedCode = r->code;
                }
            }
            resolveEnd(ms);
            break;
        case LogId::CodeFileWriteFail:
            s_.unwritableFile = arg(a, 0);
            if (!s_.codeSteps.empty()) s_.codeSteps.back().unsaved = true;
            break;
        default:
            break;
    }
}

void Reader::line(const StampedLine& l) {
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

void Reader::note(const zmq::LogMatch& m, const StampedLine& l) {
    const std::vector<std::string>& a = m.values;
    switch (m.id) {
        case LogId::PortalConnectBegin:
            begin(Peer::Portal, l.ms);
            break;
        case LogId::GatewayConnectBegin:
            begin(Peer::Gateway, l.ms);
            gatewayClosed_ = false;
            break;
        case LogId::ConnectAttempt:
            if (Conversation* c = current()) {
                c->address = hostPortText(arg(a, 0), toInt(a, 1));
                c->tries.push_back({c->address, ""});
            }
            break;
        case LogId::ConnectTimeout:
            if (Conversation* c = current(); c != nullptr && !c->tries.empty()) {
                c->tries.back().failure = socketErrorWords(10060, overTime_);
            }
            break;
        case LogId::ConnectAttemptFail:
            connectFailed(a);
            break;
        case LogId::PortalConnected:
        case LogId::GatewayConnected:
            if (Conversation* c = current()) c->address = hostPortText(arg(a, 0), toInt(a, 1));
            keyExchange_ = false;
            // The request line comes next (a portal's: the list's or the lookup's).
            if (m.id == LogId::PortalConnected) {
                answerNext_ = resolving_ ? LogId::LookupRequest : LogId::ListRequest;
            }
            break;
        case LogId::PortalConnectFail:
        case LogId::GatewayConnectFail:
            if (Conversation* c = current(); c != nullptr && !c->proxy.empty()) {
                // Each address the proxy refused has its line with the
                // proxy's answer; a log of a library without them does not.
                fail("proxy",
                     c->tries.empty()
                         ? "the proxy refused to connect to any of the addresses, for no reason "
                           "the library logs (the user name or password, or its rules)"
                         : "the proxy refused to connect to any of the addresses",
                     QURO_ERR_PROXY_DIALOGUE);
            } else {
                const std::int32_t code = m.id == LogId::GatewayConnectFail && !a.empty()
                                              ? toInt(a, 0)
                                              : QURO_ERR_CONNECT;
                fail("connection", "no connection could be made", code);
            }
            open_ = false;
            break;
        case LogId::ProxyConnected:
            if (Conversation* c = current()) c->proxy = hostPortText(arg(a, 0), toInt(a, 1));
            break;
        case LogId::ProxyConnectFail:
            if (Conversation* c = current()) c->proxy = hostPortText(arg(a, 0), toInt(a, 1));
            fail("proxy", "the proxy machine could not be connected (is it running there?)",
                 QURO_ERR_PROXY_CONNECT);
            break;
        case LogId::Socks5AuthRefused:
        case LogId::HttpAuthRefused:
        case LogId::ProxyCredentialsWithheld:  // refused earlier in the same call
            fail("proxy", "the proxy refused the user name or password", QURO_ERR_PROXY_DIALOGUE);
            break;
        case LogId::Socks5MethodRefused:
            fail("proxy", "the proxy accepts none of the library's ways to sign in",
                 QURO_ERR_PROXY_DIALOGUE);
            break;
        case LogId::HttpForbidden:
            fail("proxy", "the proxy refused the connection (403: its access rules)",
                 QURO_ERR_PROXY_DIALOGUE);
            break;
        case LogId::HttpTargetRefused:
            fail("proxy", "the proxy could not reach the address", QURO_ERR_PROXY_DIALOGUE);
            break;
        case LogId::Socks4TargetIPv6:
            // The library's own refusal: the proxy was never asked.
            proxyTarget(a, "SOCKS 4 cannot carry an IPv6 address, the proxy was not asked");
            fail("proxy", "SOCKS 4 cannot carry an IPv6 address (use SOCKS 5 or HTTP)",
                 QURO_ERR_PROXY_DIALOGUE);
            break;
        case LogId::Socks4TargetRefused:
            proxyTarget(a, "the proxy refused it: " + proxyAnswerWords(4, toInt(a, 4)));
            break;
        case LogId::Socks5TargetRefused:
            proxyTarget(a, "the proxy refused it: " + proxyAnswerWords(5, toInt(a, 4)));
            break;
        case LogId::HttpTargetStatus:
            proxyTarget(a, "the proxy refused it: " + proxyAnswerWords(0, toInt(a, 4)));
            break;
        case LogId::KeySendFail:
            keyExchange_ = true;
            exchangeFailed("key exchange", QURO_ERR_KX_SEND, 1);
            break;
        case LogId::KeyRecvFail:
            keyExchange_ = true;
            exchangeFailed("key exchange", QURO_ERR_KX_RECV, toInt(a, 0));
            break;
        case LogId::KeyDecodeFail:
            // The encoding library's -1 and -2: fewer bytes than a whole
            // frame in the one receive the answer is judged by.
            if (toInt(a, 0) == -1 || toInt(a, 0) == -2) {
                fail("key exchange",
                     "no whole key-exchange answer came (the peer closed the connection, or "
                     "it is no portal or gateway)",
                     QURO_ERR_KX_DECODE);
            } else {
                fail("key exchange",
                     "the key exchange's answer could not be decoded: the initial key or the "
                     "encoding library differs from the peer's",
                     QURO_ERR_KX_DECODE);
            }
            break;
        case LogId::RequestSendFail:
            exchangeFailed("request", QURO_ERR_REQ_SEND, 1);
            break;
        case LogId::AnswerRecvFail:
            exchangeFailed("request", QURO_ERR_REQ_RECV, toInt(a, 0) == 0 ? 0 : -1);
            break;
        case LogId::AnswerTooLong:
            fail("request", "the answer is longer than the library takes (2047 bytes)",
                 QURO_ERR_ANSWER_TOO_LONG);
            break;
        case LogId::AnswerIncomplete:
            fail("request",
                 "the answer was still incomplete after " + arg(a, 0) + " ms (" + arg(a, 1) +
                     " bytes)",
                 QURO_ERR_REQ_RECV);
            break;
        case LogId::AnswerDecodeFail:
            fail("request", "the answer could not be decoded", QURO_ERR_REQ_DECODE);
            break;
        case LogId::LookupRequest:
            answerNext_ = LogId::LookupAnswer;
            break;
        case LogId::LookupAnswer:
            lookupAnswer(arg(a, 0));
            break;
        case LogId::LookupNoGateway:
            fail("lookup", "the portal listed no gateway to ask for the centre code",
                 QURO_ERR_NO_LOOKUP_GATEWAY);
            break;
        case LogId::ListRequest:
            if (Conversation* c = current()) c->centre = knownCentre(l.message, arg(a, 0));
            answerNext_ = LogId::ListAnswer;
            break;
        case LogId::ListAnswer:
            listAnswer(arg(a, 3));
            break;
        case LogId::LoginRequest:
            answerNext_ = LogId::LoginAnswer;
            break;
        case LogId::LoginAnswer:
            gatewayAnswer(arg(a, 2), true);
            break;
        case LogId::LoginRefused:
            if (Conversation* c = current()) {
                fail("login",
                     "the gateway refused the customer's login: " +
                         (c->loginRefusal.empty() ? std::string("no reason given")
                                                  : c->loginRefusal),
                     QURO_ERR_LOGIN_REFUSED);
            }
            break;
        case LogId::CodeRequest:
            answerNext_ = LogId::CodeAnswer;
            break;
        case LogId::CodeAnswer:
            gatewayAnswer(arg(a, 2), false);
            break;
        case LogId::CodeRefused:
            if (Conversation* c = lastConversation(); c != nullptr && gatewayClosed_) {
                c->outcome.clear();
                fail("centre-code request",
                     "the gateway gave no centre code for the customer: " + c->codeRefusal,
                     QURO_ERR_NO_CENTER_CODE);
            }
            break;
        case LogId::CodeUnusable:
            // After the close line: the conversation just ended gave a code
            // the library would not use.
            if (Conversation* c = lastConversation(); c != nullptr && gatewayClosed_) {
                c->outcome.clear();
                fail("centre-code request",
                     "the gateway's centre code holds a control byte or a \"|\" and was not used",
                     QURO_ERR_NO_CENTER_CODE);
            }
            break;
        case LogId::GatewayClosed:
            gatewayClosed_ = true;
            open_ = false;
            break;
        case LogId::PortalClosed:
            open_ = false;
            break;
        case LogId::QueryDelivered:
            s_.delivered = toInt(a, 0);
            break;
        default:
            break;
    }
}

}  // namespace

namespace {

// The start-up's lines: the portals in the order it ranked them, the proxy
// type, and which portals the speed probe's workers (threads of their own)
// failed to connect: their speed is the time the failure took.
void readStartUp(const std::vector<StampedLine>& lines, CallStory* story) {
    std::string initTid;
    std::map<std::string, std::string> tried;  // worker thread -> address
    std::set<std::string> failed;
    std::vector<std::pair<std::string, std::string>> order;  // address, speed
    for (const StampedLine& l : lines) {
        const std::optional<zmq::LogMatch> m = zmq::matchLogLine(l.message, messageRoom(l.tid));
        if (!m) continue;
        const std::vector<std::string>& a = m->values;
        if (m->id == LogId::InitBegin) {
            initTid = l.tid;
            tried.clear();
            failed.clear();
            order.clear();
        } else if (m->id == LogId::InitPortal && a.size() >= 4 &&
                   (l.tid == initTid || initTid.empty())) {
            initTid = l.tid;  // a log that begins after its start-up's first line
            order.emplace_back(hostPortText(shownText(a[1]), toInt(a, 2)), a[3]);
        } else if (m->id == LogId::InitProxyType && l.tid == initTid) {
            story->proxyType = toInt(a, 0);
        } else if (l.tid != initTid && m->id == LogId::ConnectAttempt) {
            tried[l.tid] = hostPortText(shownText(arg(a, 0)), toInt(a, 1));
        } else if (l.tid != initTid && tried.count(l.tid) != 0 &&
                   (m->id == LogId::ConnectAttemptFail || m->id == LogId::ConnectTimeout ||
                    m->id == LogId::ProxyConnectFail)) {
            failed.insert(tried[l.tid]);
        }
    }
    story->portalOrder.clear();
    for (const auto& [address, speed] : order) {
        std::string p = address + " (speed " + speed;
        if (failed.count(address) != 0) p += ", its probe's connection failed";
        story->portalOrder.push_back(p + ")");
    }
}

}  // namespace

CallStory readCallStory(const std::vector<StampedLine>& lines, int overTimeMs,
                        const std::string& tid) {
    CallStory story;
    readStartUp(lines, &story);
    Reader reader(&story, overTimeMs);
    for (const StampedLine& l : callLines(lines, tid)) reader.line(l);
    return story;
}

}  // namespace quroquery
