// What each line of a conversation says: its connection, proxy, key
// exchange, request and answer (story_reader.h).
#include "story_reader.h"

#include "peer_text.h"
#include "peer_words.h"
#include "zmquro.h"
#include "zmquro_explain.h"

namespace quroexplain {

using zmq::LogId;

// No connection was made: through the proxy, for the reasons it gave; with
// a proxy type the library does not know, none; directly, for the reasons
// each attempt's lines give. A gateway's line carries the code.
void StoryReader::connectionFailed(const zmq::LogMatch& m) {
    // Only a gateway's line has its code read, from the first value; a portal's line, or a
    // gateway's without values, gets QURO_ERR_CONNECT.
    const std::int32_t code = m.id == LogId::GatewayConnectFail && !m.values.empty()
                                  ? toInt(m.values, 0)
                                  : QURO_ERR_CONNECT;
    Conversation* c = current();
    if (c != nullptr && !c->proxy.empty()) {
        proxyFailed();
        // Only the general dialogue code gives way to the one the gateway's line carries; a more
        // particular code stays as it is.
        if (m.id == LogId::GatewayConnectFail && c->code == QURO_ERR_PROXY_DIALOGUE) c->code = code;
    } else if (!unknownProxyType(code)) {
        // unknownProxyType records its own failure when it returns true, so this one is added only
        // when it returns false.
        fail("connection", "no connection could be made", code);
    }
    open_ = false;
}

void StoryReader::note(const zmq::LogMatch& m, const StampedLine& l) {
    // Proxy lines are tried first, and one that proxyLine takes never reaches the switch. The
    // other lines work through the current conversation and through members that carry state from
    // one line to the next, so lines must come in the order of the log.
    if (proxyLine(m)) return;
    const std::vector<std::string>& a = m.values;
    switch (m.id) {
        case LogId::PortalConnectBegin:
            begin(Peer::Portal, l.ms);
            break;
        case LogId::GatewayConnectBegin:
            begin(Peer::Gateway, l.ms);
            // Cleared for each new gateway, so that a CodeRefused or CodeUnusable line counts only
            // once a close line has followed.
            gatewayClosed_ = false;
            break;
        case LogId::ConnectAttempt:
            if (Conversation* c = current()) {
                c->address = addressText(arg(a, 0), toInt(a, 1));
                // The empty failure stands for a connection that worked; a timeout or failure line
                // after it fills in the reason on this last entry.
                c->tries.push_back({c->address, ""});
            }
            break;
        case LogId::ConnectTimeout:
            if (Conversation* c = current(); c != nullptr && !c->tries.empty()) {
                // 10060 is Winsock's WSAETIMEDOUT, supplied here because this case reads no code
                // from the line.
                c->tries.back().failure = socketErrorWords(10060, overTime_);
            }
            break;
        case LogId::ConnectAttemptFail:
            connectFailed(a);
            break;
        case LogId::PortalConnected:
        case LogId::GatewayConnected:
            // The address that connected replaces the last one tried, while `tries` keeps the list
            // of attempts.
            if (Conversation* c = current()) c->address = addressText(arg(a, 0), toInt(a, 1));
            keyExchange_ = false;
            // The request line comes next (a portal's: the list's or the lookup's).
            if (m.id == LogId::PortalConnected) {
                // resolving_ is set from resolveBegin to resolveEnd, and a portal reached in that
                // time is asked for the lookup; otherwise it is asked for the gateway list. The
                // request line then moves answerNext_ on to the matching answer.
                answerNext_ = resolving_ ? LogId::LookupRequest : LogId::ListRequest;
            }
            break;
        case LogId::PortalConnectFail:
        case LogId::GatewayConnectFail:
            connectionFailed(m);
            break;
        case LogId::KeySendFail:
            keyExchange_ = true;
            exchangeFailed("key exchange", QURO_ERR_KX_SEND, 1);
            break;
        case LogId::KeyRecvFail:
            keyExchange_ = true;
            // The line's own value is passed on unchanged, unlike at AnswerRecvFail, where it is
            // reduced to 0 or -1.
            exchangeFailed("key exchange", QURO_ERR_KX_RECV, toInt(a, 0));
            break;
        case LogId::KeyDecodeFail:
            // The encoding library's -1 and -2: fewer bytes than a whole
            // frame in the one receive the answer is judged by.
            if (toInt(a, 0) == -1 || toInt(a, 0) == -2) {
                // Nothing to decode: the connection broke off, whatever
                // the code says.
                fail("key exchange",
                     "no whole key-exchange answer came (the peer closed the connection, or "
                     "it is no portal or gateway)",
                     QURO_ERR_KX_DECODE, QURO_CAUSE_BROKE_OFF);
            } else {
                fail("key exchange",
                     "the key exchange's answer could not be decoded: the initial key or the "
                     "encoding library differs from the peer's",
                     QURO_ERR_KX_DECODE);
            }
            break;
        case LogId::KeyEncodeFail:
        case LogId::RequestEncodeFail:
            // Both encode failures share their words; the id chooses the step and the code, so
            // that the story tells a failed key exchange from a failed request.
            fail(m.id == LogId::KeyEncodeFail ? "key exchange" : "request",
                 "the encoding library refused to encode (is it the MORVEncode64 of the "
                 "deployment?)",
                 m.id == LogId::KeyEncodeFail ? QURO_ERR_KX_ENCODE : QURO_ERR_REQ_ENCODE);
            break;
        case LogId::RequestSendFail:
            exchangeFailed("request", QURO_ERR_REQ_SEND, 1);
            break;
        case LogId::AnswerRecvFail:
            // Any value but 0 becomes -1: 0 stays 0, while 5 and -1 both give -1.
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
            // lookupAnswer does not test its count, so an accepted lookup that lists no gateway
            // becomes a failure only through this line.
            fail("lookup", "the portal listed no gateway to ask for the centre code",
                 QURO_ERR_NO_LOOKUP_GATEWAY);
            break;
        case LogId::ListRequest:
            // Kept in the conversation because the words listAnswer builds name the centre.
            if (Conversation* c = current()) c->centre = knownCentre(l.message, arg(a, 0));
            answerNext_ = LogId::ListAnswer;
            break;
        case LogId::ListAnswer:
            // The answer is a different value in each kind of line: the first for a lookup, the
            // fourth for a list, the third for a gateway's login or code.
            listAnswer(arg(a, 3));
            break;
        case LogId::LoginRequest:
            answerNext_ = LogId::LoginAnswer;
            break;
        case LogId::LoginAnswer:
            gatewayAnswer(arg(a, 2), true);
            break;
        case LogId::LoginRefused:
            // The login verdict is looked up in the current conversation, unlike the centre-code
            // verdicts below, which come after the close line. The test also guards the reading of
            // loginRefusal, which is empty when no answer line gave any words.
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
            // GatewayClosed has already ended the conversation, so it is fetched as the last one,
            // and the flag makes sure that a close line was read.
            if (Conversation* c = lastConversation(); c != nullptr && gatewayClosed_) {
                // gatewayAnswer may have set "centre code ..." as the outcome, when field 3 of the
                // answer did not begin with "N"; left in place, it would stand beside the failure.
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
                // The unusable code is still in the outcome from the answer line, and must not be
                // told as what the conversation gave.
                c->outcome.clear();
                fail("centre-code request",
                     "the gateway's centre code holds a control byte or a \"|\" and was not used",
                     QURO_ERR_NO_CENTER_CODE);
            }
            break;
        case LogId::GatewayClosed:
            // Set so that a centre-code verdict after this line is accepted; a portal's close
            // needs no such flag, as its answers are judged when they are read.
            gatewayClosed_ = true;
            open_ = false;
            break;
        case LogId::PortalClosed:
            open_ = false;
            break;
        default:
            // Lines of other ids, such as those codeLine handles, change nothing in the
            // conversation here.
            break;
    }
}

}  // namespace quroexplain
