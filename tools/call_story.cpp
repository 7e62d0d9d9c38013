// Reading a call's story from its run log lines (see call_story.h).
#include "call_story.h"

#include <cstdlib>
#include <optional>

#include "log/messages.h"
#include "peer_words.h"
#include "query_args.h"
#include "zmquro.h"

namespace quroquery {

using zmq::LogId;

int mappedTimeout(std::int32_t requestedMs) {
    if (requestedMs >= 3000) return 3000;
    if (requestedMs > 1000) return 2000;
    return 1000;
}

namespace {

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
    void begin(Peer peer, long ms);
    void fail(const std::string& step, const std::string& why, std::int32_t code);
    void connectFailed(const std::vector<std::string>& a);
    void exchangeFailed(const char* what, std::int32_t code, int received);
    void lookupAnswer(const std::string& answer);
    void listAnswer(const std::string& answer);
    void gatewayAnswer(const std::string& answer, bool login);

    CallStory& s_;
    int overTime_;
    bool open_ = false;
    bool resolving_ = false;
    bool keyExchange_ = false;  // between the connection and the first request
};

void Reader::begin(Peer peer, long ms) {
    Conversation c;
    c.peer = peer;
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
    if (c == nullptr || !c->failure.empty()) return;
    c->step = step;
    c->failure = why;
    c->code = code;
}

void Reader::connectFailed(const std::vector<std::string>& a) {
    Conversation* c = current();
    if (c == nullptr || c->tries.empty()) return;
    ConnectTry& t = c->tries.back();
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

void Reader::gatewayAnswer(const std::string& answer, bool login) {
    Conversation* c = current();
    if (c == nullptr) return;
    const bool yes = field(answer, 3).rfind("N", 0) != 0;
    if (login) {
        if (!yes) {
            fail("login",
                 "the gateway refused the customer's login: " +
                     refusal(field(answer, 4), field(answer, 5)),
                 QURO_ERR_LOGIN_REFUSED);
        }
        return;
    }
    if (yes) {
        c->outcome = "centre code " + field(answer, 5);
    } else {
        fail("centre-code request",
             "the gateway gave no centre code for the customer: " +
                 refusal(field(answer, 4), field(answer, 5)),
             QURO_ERR_NO_CENTER_CODE);
    }
}

void Reader::line(const StampedLine& l) {
    const std::optional<zmq::LogMatch> match = zmq::matchLogLine(l.message);
    if (!match) return;
    const zmq::LogMatch& m = *match;
    const std::vector<std::string>& a = m.values;
    if (Conversation* c = current()) c->endMs = l.ms;
    switch (m.id) {
        case LogId::CodeFileFound:
            s_.codeFromFile = arg(a, 0);
            resolving_ = false;
            break;
        case LogId::CodeFileMissing:
            s_.codeFileMissing = true;
            break;
        case LogId::CodeQueryBegin:
        case LogId::RestoralBegin:
            resolving_ = true;
            s_.resolveStartMs = l.ms;
            break;
        case LogId::CodeQueryFail:
            s_.resolveFailure = toInt(a, 0);
            s_.resolveEndMs = l.ms;
            resolving_ = false;
            break;
        case LogId::CodeQueryDone:
            s_.resolvedCode = arg(a, 0);
            s_.resolveEndMs = l.ms;
            resolving_ = false;
            break;
        case LogId::RestoralEnd:
            s_.resolveEndMs = l.ms;
            resolving_ = false;
            break;
        case LogId::CodeFileWriteFail:
            s_.unwritableFile = arg(a, 0);
            break;
        case LogId::PortalConnectBegin:
            begin(Peer::Portal, l.ms);
            break;
        case LogId::GatewayConnectBegin:
            begin(Peer::Gateway, l.ms);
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
            break;
        case LogId::PortalConnectFail:
        case LogId::GatewayConnectFail:
            if (Conversation* c = current(); c != nullptr && !c->proxy.empty()) {
                // A SOCKS proxy that refuses a target, and an HTTP proxy
                // that answers other than 403 or 407 (tinyproxy: 401), say
                // so in their reply only; the library logs no line for it.
                fail("proxy",
                     "the proxy refused to connect to any of the addresses, for no reason the "
                     "library logs (the user name or password, or its rules)",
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
            fail("proxy", "SOCKS 4 cannot carry an IPv6 address (use SOCKS 5 or HTTP)",
                 QURO_ERR_PROXY_DIALOGUE);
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
        case LogId::LookupAnswer:
            lookupAnswer(arg(a, 0));
            break;
        case LogId::LookupNoGateway:
            fail("lookup", "the portal listed no gateway to ask for the centre code",
                 QURO_ERR_NO_LOOKUP_GATEWAY);
            break;
        case LogId::ListRequest:
            if (Conversation* c = current()) c->centre = arg(a, 0);
            break;
        case LogId::ListAnswer:
            listAnswer(arg(a, 3));
            break;
        case LogId::LoginAnswer:
            gatewayAnswer(arg(a, 2), true);
            break;
        case LogId::CodeAnswer:
            gatewayAnswer(arg(a, 2), false);
            break;
        case LogId::CodeUnusable:
            // After the close line: the conversation just ended gave a code
            // the library would not use.
            if (!s_.conversations.empty()) s_.conversations.back().outcome.clear();
            fail("centre-code request",
                 "the gateway's centre code holds a control byte or a \"|\" and was not used",
                 QURO_ERR_NO_CENTER_CODE);
            break;
        case LogId::PortalClosed:
        case LogId::GatewayClosed:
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

CallStory readCallStory(const std::vector<StampedLine>& lines, int overTimeMs) {
    CallStory story;
    const std::vector<StampedLine> call = callLines(lines);
    const std::string tid = call.empty() ? std::string() : call.front().tid;
    for (const StampedLine& l : lines) {
        if (l.tid != tid) continue;
        const std::optional<zmq::LogMatch> m = zmq::matchLogLine(l.message);
        if (m && m->id == LogId::InitPortal && m->values.size() >= 4) {
            story.portalOrder.push_back(
                hostPortText(m->values[1], std::atoi(m->values[2].c_str())) + " (speed " +
                m->values[3] + ")");
        }
    }
    Reader reader(&story, overTimeMs);
    for (const StampedLine& l : call) reader.line(l);
    return story;
}

}  // namespace quroquery
