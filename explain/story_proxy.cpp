// What a proxy said in a dialogue, and the cause it gives a conversation
// that reached no address through it (story_reader.h).
//
// A proxy's refusal of one address is not the conversation's failure: the
// dialogue goes on with the next address and may reach it. Only the
// library's own verdict (it could connect no address of the list) makes
// the refusals a cause, and then the one that names the class: the user
// name or password, if the proxy refused them anywhere in the walk, since
// they stand for every address; otherwise the last word the proxy said.
#include "cause_class.h"
#include "peer_words.h"
#include "story_reader.h"
#include "zmquro.h"
#include "zmquro_explain.h"

namespace quroexplain {

using zmq::LogId;

namespace {

// The head of the sentence for the cause `e`: its own where it has one,
// otherwise its class's.
std::string causeHead(const ProxyEvent& e) {
    if (!e.head.empty()) return e.head;
    switch (e.causeClass) {
        case QURO_CAUSE_PROXY_CREDENTIALS:
            return "the proxy refused the user name or password";
        case QURO_CAUSE_PROXY_RULES:
            return "the proxy's rules refused the connection";
        case QURO_CAUSE_PROXY_TARGET:
            return "the proxy could not reach the address";
        case QURO_CAUSE_PROXY_PROTOCOL:
            return "the proxy's answer broke its protocol";
        case QURO_CAUSE_PROXY_SILENT:
            return "the proxy closed the connection or did not answer";
        case QURO_CAUSE_PROXY_TYPE:
            return "the proxy type cannot carry the address";
        default:
            return "the proxy refused to connect to any of the addresses";
    }
}

// The cause of a dialogue that reached no address: the first refusal of the
// credentials, otherwise the last event.
const ProxyEvent* causeOf(const std::vector<ProxyEvent>& events) {
    for (const ProxyEvent& e : events) {
        if (e.causeClass == QURO_CAUSE_PROXY_CREDENTIALS) return &e;
    }
    return events.empty() ? nullptr : &events.back();
}

// A step of the dialogue whose send or receive failed: what the library was
// sending, or waiting for the answer to.
struct FailedStep {
    LogId id;
    bool receive;
    const char* what;
};

constexpr FailedStep kFailedSteps[] = {
    {LogId::ProxySendFail, false, "the greeting or request"},
    {LogId::ProxyRecvFail, true, "the greeting or request"},
    {LogId::Socks5AuthSendFail, false, "the user name and password"},
    {LogId::Socks5AuthRecvFail, true, "the user name and password"},
    {LogId::Socks5RequestSendFail, false, "the SOCKS 5 request"},
    {LogId::Socks5ReplyRecvFail, true, "the SOCKS 5 request"},
    {LogId::HttpRequestSendFail, false, "the CONNECT request"},
    {LogId::HttpReplyRecvFail, true, "the CONNECT request"},
};

}  // namespace

void StoryReader::proxyEvent(const std::string& reply, std::int32_t causeClass) {
    if (Conversation* c = current()) c->proxyEvents.push_back({"", reply, "", causeClass});
}

// What the proxy answered for one target: an attempt of the conversation
// that the proxy refused, with the reason it gave.
void StoryReader::proxyTarget(const std::vector<std::string>& a, const std::string& why,
                              std::int32_t causeClass) {
    Conversation* c = current();
    if (c == nullptr) return;
    c->address = addressText(arg(a, 2), toInt(a, 3));
    c->tries.push_back({c->address, why, causeClass});
}

// The HTTP dialogue's own line after a target's status: the class that
// status gave stands; a log without the status line gets the class here.
// "connect target machine fail" follows an answer whose text holds the
// refusal of the target's connection, whatever its status said.
void StoryReader::httpVerdict(LogId id) {
    Conversation* c = current();
    if (c == nullptr) return;
    ProxyEvent* last = c->proxyEvents.empty() ? nullptr : &c->proxyEvents.back();
    const bool target = last != nullptr && !last->target.empty();
    if (id == LogId::HttpTargetRefused) {
        if (!target) {
            proxyEvent("its HTTP answer", QURO_CAUSE_PROXY_TARGET);
            return;
        }
        last->causeClass = QURO_CAUSE_PROXY_TARGET;
        last->meaning = "the proxy could not connect to it";
        last->head.clear();
        if (!c->tries.empty()) {
            c->tries.back().causeClass = QURO_CAUSE_PROXY_TARGET;
            c->tries.back().failure = "the proxy refused it: " + last->reply + ": " + last->meaning;
        }
        return;
    }
    const std::int32_t cls =
        id == LogId::HttpAuthRefused ? QURO_CAUSE_PROXY_CREDENTIALS : QURO_CAUSE_PROXY_RULES;
    if (!target || last->causeClass != cls) proxyEvent("its HTTP answer", cls);
}

// The library could connect no address through the proxy.
void StoryReader::proxyFailed() {
    Conversation* c = current();
    if (c == nullptr) return;
    const ProxyEvent* e = causeOf(c->proxyEvents);
    if (e == nullptr) {
        fail("proxy",
             "the proxy refused to connect to any of the addresses, for no reason the library "
             "logs",
             QURO_ERR_PROXY_DIALOGUE, QURO_CAUSE_UNKNOWN);
        return;
    }
    std::string detail = e->reply;
    if (!e->meaning.empty()) detail += ": " + e->meaning;
    if (!e->target.empty()) {
        detail += ", for " + e->target;
        c->address = e->target;  // where it failed: the address the cause was given for
    }
    fail("proxy", causeHead(*e) + " (" + detail + ")", QURO_ERR_PROXY_DIALOGUE, e->causeClass);
}

// A connection that failed before any proxy line or attempt: the proxy type
// the start-up logged is none the library knows (0x1004).
bool StoryReader::unknownProxyType(std::int32_t code) {
    Conversation* c = current();
    const bool unknown = s_.proxyType < 0 || s_.proxyType > 3;
    if (c == nullptr || !c->tries.empty() || !c->proxy.empty() ||
        (!unknown && code != QURO_ERR_PROXY_TYPE)) {
        return false;
    }
    fail("proxy",
         "ProxyInfo.type is " + std::to_string(s_.proxyType) +
             ", no way of connecting the library knows (0 direct, 1 SOCKS 4, 2 SOCKS 5, 3 HTTP)",
         QURO_ERR_PROXY_TYPE, QURO_CAUSE_PROXY_TYPE);
    return true;
}

bool StoryReader::proxyLine(const zmq::LogMatch& m) {
    const std::vector<std::string>& a = m.values;
    Conversation* c = current();
    for (const FailedStep& f : kFailedSteps) {
        if (f.id != m.id) continue;
        proxyEvent(f.receive
                       ? std::string("no whole answer to ") + f.what + " " + withinWords(overTime_)
                       : std::string("the connection broke while sending ") + f.what,
                   QURO_CAUSE_PROXY_SILENT);
        return true;
    }
    switch (m.id) {
        case LogId::ProxyConnected:
            if (c != nullptr) c->proxy = addressText(arg(a, 0), toInt(a, 1));
            return true;
        case LogId::ProxyConnectFail:
            if (c != nullptr) c->proxy = addressText(arg(a, 0), toInt(a, 1));
            fail("proxy",
                 "the proxy machine could not be connected (is it running there, at that address "
                 "and port?)",
                 QURO_ERR_PROXY_CONNECT, QURO_CAUSE_PROXY_UNREACHABLE);
            return true;
        case LogId::Socks5AuthRefused:
            proxyEvent("its SOCKS 5 answer to them", QURO_CAUSE_PROXY_CREDENTIALS);
            return true;
        case LogId::ProxyCredentialsWithheld:
            proxyEvent("refused earlier in this call, so not sent again",
                       QURO_CAUSE_PROXY_CREDENTIALS);
            return true;
        case LogId::HttpAuthRefused:
        case LogId::HttpForbidden:
        case LogId::HttpTargetRefused:
            httpVerdict(m.id);
            return true;
        case LogId::Socks5MethodRefused:
            proxyEvent(
                "its answer to the SOCKS 5 greeting accepted neither way of signing in the "
                "library offers (none, user name and password), or was no SOCKS 5 answer",
                QURO_CAUSE_PROXY_PROTOCOL);
            return true;
        case LogId::Socks4TargetIPv6:
            // The library's own refusal: the proxy was never asked.
            proxyTarget(a, "SOCKS 4 cannot carry an IPv6 address, the proxy was not asked",
                        QURO_CAUSE_PROXY_TYPE);
            if (c != nullptr) {
                c->proxyEvents.push_back({c->address, "SOCKS 4 cannot carry an IPv6 address",
                                          "use SOCKS 5 or HTTP", QURO_CAUSE_PROXY_TYPE});
            }
            return true;
        case LogId::Socks4TargetRefused:
        case LogId::Socks5TargetRefused:
        case LogId::HttpTargetStatus: {
            const int version = m.id == LogId::Socks4TargetRefused   ? 4
                                : m.id == LogId::Socks5TargetRefused ? 5
                                                                     : 0;
            const ProxyAnswer answer = proxyAnswer(version, toInt(a, 4));
            proxyTarget(a, "the proxy refused it: " + answer.reply + ": " + answer.meaning,
                        answer.causeClass);
            if (c != nullptr) {
                c->proxyEvents.push_back(
                    {c->address, answer.reply, answer.meaning, answer.causeClass, answer.head});
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace quroexplain
