// A call's story told from its run log lines (written here as the library
// writes them, from the run log's message table).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "explain/call_story.h"
#include "explain/explanation.h"
#include "log/line_reader.h"
#include "stream/timeout.h"
#include "support/story_logs.h"
#include "zmquro.h"
#include "zmquro_explain.h"

using namespace quroexplain;
using zmq::formatLogLine;
using zmq::LogId;

using testsupport::joined;
using testsupport::refusedResolution;
using testsupport::stamped;

// The library writes no line longer than kLogLineMax characters (its line
// end aside): a longer one is none of its lines and is not read.
TEST(RunLogLines, ALineLongerThanTheWritersLongestIsNone) {
    // The limit counts the stamp and the thread as well as the message, so the filler is cut by
    // the prefix's 16 characters: a line meant to be len long is len long in all, and only its
    // line end comes on top.
    const std::string prefix = "09:05:07 tid:7  ";
    std::string text;
    // The two lines at the limit stand on either side of the long one. The second shows that
    // reading goes on behind a dropped line, and that the dropped line's tail is not taken for a
    // line of its own.
    for (const std::size_t len : {kLogLineMax, kLogLineMax + 1, kLogLineMax}) {
        text += prefix + std::string(len - prefix.size(), 'x') + "\r\n";
    }
    std::vector<StampedLine> lines;
    // The text goes in by pointer because whole lines are taken out of it as they are read. Only
    // the part behind the prefix becomes a line's message, hence the sizes below, kLogLineMax less
    // 16.
    takeLogLines(&text, 0, &lines);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(kLogLineMax - prefix.size(), lines[0].message.size());
    EXPECT_EQ(kLogLineMax - prefix.size(), lines[1].message.size());
    // The dropped line must leave the buffer too. If it stayed, a later read would meet it again
    // in front of new lines.
    EXPECT_EQ("", text);
}

// The log holds two failures, one inside the other: the query finds no centre-code file and asks
// the portal for the code, that lookup ends with 0x100E because the portal's port refuses, and the
// query then ends with 0x100F. The explanation is asked about the outer failure and has to come
// back with the inner one.
TEST(CallStory, ANewCustomerBehindARefusingPortal) {
    // The order of the lines carries meaning: PortalConnectBegin comes after CodeQueryBegin, and
    // that makes the conversation a lookup. The same connection after CodeFileFound, as in later
    // tests, is one for the gateway list. 111 is ECONNREFUSED on Linux, which the words give as
    // "connection refused".
    const std::vector<StampedLine> lines = stamped({
        formatLogLine<LogId::InitPortal>(0, "127.0.0.1", 47009, 0, 0),
        formatLogLine<LogId::ApiQueryBegin>(),
        formatLogLine<LogId::CodeFileMissing>(),
        formatLogLine<LogId::CodeQueryBegin>(),
        formatLogLine<LogId::PortalConnectBegin>(),
        formatLogLine<LogId::ConnectAttempt>("127.0.0.1", 47009, 0, 0),
        formatLogLine<LogId::ConnectPendingError>(111),
        formatLogLine<LogId::ConnectAttemptFail>("127.0.0.1", 47009, 0, 111, -1),
        formatLogLine<LogId::PortalConnectFail>(),
        formatLogLine<LogId::CodeQueryFail>(0x100E),
        formatLogLine<LogId::QueryFail>(0x100F),
    });
    // The second argument is the connection's time-out in milliseconds. It matters where the words
    // name a wait; here the port refused, so 3000 appears in no check.
    const CallStory story = readCallStory(lines, 3000);
    ASSERT_EQ(1u, story.conversations.size());
    EXPECT_EQ("connection", story.conversations[0].step);
    EXPECT_EQ(Purpose::Lookup, story.conversations[0].purpose);
    const Explanation e = explainFailure(QURO_ERR_CENTER_CODE, story, "/w/801");
    ASSERT_EQ(2u, e.lines.size());
    EXPECT_NE(std::string::npos, e.lines[0].find("there was no usable centre-code file /w/801"));
    EXPECT_NE(std::string::npos, e.lines[0].find("ended with 0x100E QURO_ERR_CONNECT"));
    EXPECT_NE(std::string::npos,
              e.lines[1].find("portal 127.0.0.1:47009 (centre-code lookup): connection refused"));
    EXPECT_EQ(QURO_ERR_CONNECT, e.cause);  // the connection's code, not the centre code's
    EXPECT_EQ(QURO_CAUSE_UNREACHABLE, e.causeClass);
}

// Threads write into one log, so the reader has to pick the call's lines by thread id. The foreign
// line goes in at index 3, between the call's own attempt and its PortalConnected, where by
// position alone it would look like a second attempt of this conversation.
TEST(CallStory, LinesOfOtherThreadsAreNotTheCall) {
    std::vector<StampedLine> lines = stamped({
        formatLogLine<LogId::ApiQueryBegin>(),
        formatLogLine<LogId::PortalConnectBegin>(),
        formatLogLine<LogId::ConnectAttempt>("127.0.0.1", 47001, 0, 0),
        formatLogLine<LogId::PortalConnected>("127.0.0.1", 47001, 0),
    });
    // A speed-probe worker still writing during the call.
    lines.insert(lines.begin() + 3,
                 {12, "9", formatLogLine<LogId::ConnectAttempt>("10.9.9.9", 1, 0, 0)});
    const CallStory story = readCallStory(lines, 3000);
    ASSERT_EQ(1u, story.conversations.size());
    ASSERT_EQ(1u, story.conversations[0].tries.size());
    EXPECT_EQ("127.0.0.1:47001", story.conversations[0].address);
}

// The gateway's answer has the status Y and so looks like a success, but the code in it is 01
// followed by a carriage return, which the log shows as text. The verdict, CodeUnusable, is
// written only after GatewayClosed, so the reader has to carry it back to a conversation that has
// already ended.
TEST(CallStory, AnUnusableCentreCodeIsTheGatewaysFailure) {
    const std::vector<StampedLine> lines = stamped({
        formatLogLine<LogId::ApiRestoralBegin>(),
        formatLogLine<LogId::GatewayConnectBegin>(),
        formatLogLine<LogId::GatewayConnected>("127.0.0.1", 47101, 0),
        formatLogLine<LogId::CodeAnswer>("127.0.0.1", 47101, "A|5129||Y||01\\x0d|"),
        formatLogLine<LogId::GatewayClosed>("127.0.0.1", 47101),
        formatLogLine<LogId::CodeUnusable>("127.0.0.1", 47101),
    });
    const CallStory story = readCallStory(lines, 3000);
    ASSERT_EQ(1u, story.conversations.size());
    EXPECT_EQ("centre-code request", story.conversations[0].step);
    // None of the lines carries an error code, so the reader derives this one from CodeUnusable.
    EXPECT_EQ(QURO_ERR_NO_CENTER_CODE, story.conversations[0].code);
    EXPECT_EQ("", story.conversations[0].outcome);
}

// SOCKS 4 cannot name an IPv6 portal: the library refuses it without
// asking the proxy, and its own line says why.
TEST(CallStory, AnIPv6PortalThroughSocks4IsTheLibrarysRefusal) {
    const std::vector<StampedLine> lines = stamped({
        formatLogLine<LogId::ApiQueryBegin>(),
        formatLogLine<LogId::CodeFileFound>("01"),
        formatLogLine<LogId::PortalConnectBegin>(),
        formatLogLine<LogId::OpenBegin>(),
        formatLogLine<LogId::ProxyConnected>("127.0.0.1", 1080),
        formatLogLine<LogId::Socks4TargetIPv6>("127.0.0.1", 1080, "::1", 47009),
        formatLogLine<LogId::PortalConnectFail>(),
        formatLogLine<LogId::QueryFail>(QURO_ERR_PROXY_DIALOGUE),
    });
    const CallStory story = readCallStory(lines, 3000);
    ASSERT_EQ(1u, story.conversations.size());
    EXPECT_EQ("proxy", story.conversations[0].step);
    // The IPv6 address stands in brackets, since without them the port could not be told from the
    // address's last group.
    EXPECT_EQ(
        "the proxy type cannot carry the address (SOCKS 4 cannot carry an IPv6 address: use SOCKS "
        "5 or HTTP, for [::1]:47009)",
        story.conversations[0].failure);
    EXPECT_EQ(QURO_ERR_PROXY_DIALOGUE, story.conversations[0].code);
    // The class alone sets this apart from refused credentials or rules, which end with the same
    // code.
    EXPECT_EQ(QURO_CAUSE_PROXY_TYPE, story.conversations[0].causeClass);
}

namespace {

// A query with the centre code in its file whose portal conversation goes
// through the proxy at 127.0.0.1:1080 and ends with `dialogue`; `fails`:
// the library's verdict that no address could be connected follows.
std::vector<StampedLine> throughProxy(const std::vector<std::string>& dialogue, bool fails = true) {
    std::vector<std::string> m = {
        formatLogLine<LogId::ApiQueryBegin>(), formatLogLine<LogId::CodeFileFound>("01"),
        formatLogLine<LogId::PortalConnectBegin>(), formatLogLine<LogId::OpenBegin>()};
    m.insert(m.end(), dialogue.begin(), dialogue.end());
    if (fails) {
        m.push_back(formatLogLine<LogId::PortalConnectFail>());
        // Each failing dialogue gets the same code, whatever its cause, so a reader that went by
        // the code could not pass the table below: the class has to come from the proxy's own
        // lines.
        m.push_back(formatLogLine<LogId::QueryFail>(QURO_ERR_PROXY_DIALOGUE));
    }
    return stamped(m);
}

const std::string kProxy = "127.0.0.1";
constexpr int kProxyPort = 1080;

// The rows pass ids as values, so this uses formatById, which takes the id at run time;
// formatLogLine needs it as a template argument. An address and a port are passed and nothing
// else, which a new id used here has to match.
std::string proxyLine(LogId id) { return zmq::formatById(id, kProxy.c_str(), kProxyPort); }

// What the proxy answered for a target: 127.0.0.1:47001 for `first`,
// 127.0.0.2:47002 otherwise.
std::string target(LogId id, int answer, bool first = true) {
    return zmq::formatById(id, kProxy.c_str(), kProxyPort, first ? "127.0.0.1" : "127.0.0.2",
                           first ? 47001 : 47002, answer);
}

}  // namespace

// Through a proxy, the record tells the classes of cause apart, from the
// numbers the proxy's lines carry: whatever shape the dialogue's lines take
// (an HTTP dialogue that ends at a 407, or one that goes on to the next
// address with its own 407 or 401 and the library's refusal line after
// each), the class and the words are the proxy's answer's.
TEST(CallStory, ProxyCausesAreToldApart) {
    // A walk over several addresses repeats this line for each new connection to the proxy, so it
    // separates one address's answer from the next.
    const std::string connected = proxyLine(LogId::ProxyConnected);
    const std::string httpClosed = proxyLine(LogId::HttpClosed);
    const std::string socksClosed = proxyLine(LogId::ProxyClosed);
    // The library's own refusal line, written after a status. The 401 rows show that the class
    // does not depend on it: it is the same with the line and without it, so the number decides.
    const std::string authRefused = proxyLine(LogId::HttpAuthRefused);
    struct Row {
        const char* name;
        std::vector<std::string> dialogue;
        // The class cannot be told from the number alone. Status 501 is a protocol cause, yet 501
        // followed by HttpTargetRefused is a target not reached; and 90 is a granted request in
        // SOCKS 4 but no reply code at all in SOCKS 5.
        std::int32_t causeClass;
        const char* failure;  // the whole of the conversation's failure words
    } rows[] = {
        {"HTTP 407 that ends the dialogue",
         {connected, target(LogId::HttpTargetStatus, 407), authRefused, httpClosed},
         QURO_CAUSE_PROXY_CREDENTIALS,
         "the proxy refused the user name or password (HTTP status 407: Proxy Authentication "
         "Required, for 127.0.0.1:47001)"},
        {"HTTP 407 for each address, the walk going on",
         {connected, target(LogId::HttpTargetStatus, 407), authRefused, connected,
          target(LogId::HttpTargetStatus, 407, false), authRefused, httpClosed},
         QURO_CAUSE_PROXY_CREDENTIALS,
         "the proxy refused the user name or password (HTTP status 407: Proxy Authentication "
         "Required, for 127.0.0.1:47001)"},
        {"HTTP 401 without a line of its own",
         {connected, target(LogId::HttpTargetStatus, 401), httpClosed},
         QURO_CAUSE_PROXY_CREDENTIALS,
         "the proxy refused the user name or password (HTTP status 401: Unauthorized, for "
         "127.0.0.1:47001)"},
        {"HTTP 401 with the refusal line, then a target it could not reach",
         {connected, target(LogId::HttpTargetStatus, 401), authRefused, connected,
          target(LogId::HttpTargetStatus, 503, false), httpClosed},
         QURO_CAUSE_PROXY_CREDENTIALS,
         "the proxy refused the user name or password (HTTP status 401: Unauthorized, for "
         "127.0.0.1:47001)"},
        {"credentials refused earlier in the call: not sent again",
         {connected, proxyLine(LogId::ProxyCredentialsWithheld), socksClosed},
         QURO_CAUSE_PROXY_CREDENTIALS,
         "the proxy refused the user name or password (refused earlier in this call, so not "
         "sent again)"},
        {"SOCKS 5 status for the user name and password",
         {connected, proxyLine(LogId::Socks5AuthRefused), socksClosed},
         QURO_CAUSE_PROXY_CREDENTIALS,
         "the proxy refused the user name or password (its SOCKS 5 answer to them)"},
        {"HTTP 403 and its line",
         {connected, target(LogId::HttpTargetStatus, 403), proxyLine(LogId::HttpForbidden),
          httpClosed},
         QURO_CAUSE_PROXY_RULES,
         "the proxy's rules refused the connection (HTTP status 403: its access rules forbid the "
         "connection, for 127.0.0.1:47001)"},
        {"SOCKS 5 reply 2",
         {connected, target(LogId::Socks5TargetRefused, 2), socksClosed},
         QURO_CAUSE_PROXY_RULES,
         "the proxy's rules refused the connection (SOCKS 5 reply 2: connection not allowed by "
         "its rules, for 127.0.0.1:47001)"},
        {"SOCKS 5 reply 3",
         {connected, target(LogId::Socks5TargetRefused, 3), socksClosed},
         QURO_CAUSE_PROXY_TARGET,
         "the proxy could not reach the address (SOCKS 5 reply 3: network unreachable, for "
         "127.0.0.1:47001)"},
        {"SOCKS 5 reply 4",
         {connected, target(LogId::Socks5TargetRefused, 4), socksClosed},
         QURO_CAUSE_PROXY_TARGET,
         "the proxy could not reach the address (SOCKS 5 reply 4: host unreachable, for "
         "127.0.0.1:47001)"},
        {"SOCKS 5 reply 5 for one address, 2 for the last",
         {connected, target(LogId::Socks5TargetRefused, 5), connected,
          target(LogId::Socks5TargetRefused, 2, false), socksClosed},
         QURO_CAUSE_PROXY_RULES,
         "the proxy's rules refused the connection (SOCKS 5 reply 2: connection not allowed by "
         "its rules, for 127.0.0.2:47002)"},
        // dante answers 91 for its rules' refusals too: the head says both.
        {"SOCKS 4 reply 91",
         {connected, target(LogId::Socks4TargetRefused, 91), socksClosed},
         QURO_CAUSE_PROXY_TARGET,
         "the proxy refused the connection or could not reach the address (SOCKS 4 reply 91: "
         "request rejected or failed (the address did not answer, or its rules), for "
         "127.0.0.1:47001)"},
        // 90 is logged only for an answer whose first byte was not 0.
        {"SOCKS 4 reply 90 with a first byte other than 0",
         {connected, target(LogId::Socks4TargetRefused, 90), socksClosed},
         QURO_CAUSE_PROXY_PROTOCOL,
         "the proxy's answer broke its protocol (SOCKS 4 reply 90: granted, but the answer's "
         "first byte was not 0, for 127.0.0.1:47001)"},
        {"SOCKS 5 reply 8",
         {connected, target(LogId::Socks5TargetRefused, 8), socksClosed},
         QURO_CAUSE_PROXY_TYPE,
         "the proxy cannot carry the address (SOCKS 5 reply 8: address type not supported (it "
         "takes no address of this family), for 127.0.0.1:47001)"},
        {"HTTP 501",
         {connected, target(LogId::HttpTargetStatus, 501), httpClosed},
         QURO_CAUSE_PROXY_PROTOCOL,
         "the proxy does not support CONNECT (HTTP status 501: Not Implemented: it makes no "
         "CONNECT tunnels, for 127.0.0.1:47001)"},
        {"HTTP 505",
         {connected, target(LogId::HttpTargetStatus, 505), httpClosed},
         QURO_CAUSE_PROXY_PROTOCOL,
         "the proxy does not take the request's HTTP version (HTTP status 505: HTTP Version Not "
         "Supported: it takes no HTTP/1.0 request, for 127.0.0.1:47001)"},
        {"HTTP 511",
         {connected, target(LogId::HttpTargetStatus, 511), httpClosed},
         QURO_CAUSE_PROXY_CREDENTIALS,
         "the network asks for a sign-in before the proxy can be used (HTTP status 511: Network "
         "Authentication Required: the network asks for a sign-in first, for 127.0.0.1:47001)"},
        {"HTTP 405",
         {connected, target(LogId::HttpTargetStatus, 405), httpClosed},
         QURO_CAUSE_PROXY_PROTOCOL,
         "the proxy's answer broke its protocol (HTTP status 405: not an answer to a CONNECT, for "
         "127.0.0.1:47001)"},
        // The text of a refused connection names the cause, whatever the
        // status said.
        {"HTTP 501 with the text of a refused connection",
         {connected, target(LogId::HttpTargetStatus, 501), proxyLine(LogId::HttpTargetRefused),
          httpClosed},
         QURO_CAUSE_PROXY_TARGET,
         "the proxy could not reach the address (HTTP status 501: the proxy could not connect to "
         "it, for 127.0.0.1:47001)"},
        {"HTTP 500 with the text of a refused connection",
         {connected, target(LogId::HttpTargetStatus, 500), proxyLine(LogId::HttpTargetRefused),
          httpClosed},
         QURO_CAUSE_PROXY_TARGET,
         "the proxy could not reach the address (HTTP status 500: the proxy could not connect to "
         "it, for 127.0.0.1:47001)"},
        {"HTTP 502",
         {connected, target(LogId::HttpTargetStatus, 502), httpClosed},
         QURO_CAUSE_PROXY_TARGET,
         "the proxy could not reach the address (HTTP status 502: the proxy could not reach the "
         "address, for 127.0.0.1:47001)"},
        // 5xx is the proxy's failure to reach the address, from 500 to 599
        // alone (but 501, 505 and 511); another 4xx than 401, 403 and 407 is
        // no answer to a CONNECT.
        {"HTTP 500",
         {connected, target(LogId::HttpTargetStatus, 500), httpClosed},
         QURO_CAUSE_PROXY_TARGET,
         "the proxy could not reach the address (HTTP status 500: the proxy could not reach the "
         "address, for 127.0.0.1:47001)"},
        {"HTTP 599",
         {connected, target(LogId::HttpTargetStatus, 599), httpClosed},
         QURO_CAUSE_PROXY_TARGET,
         "the proxy could not reach the address (HTTP status 599: the proxy could not reach the "
         "address, for 127.0.0.1:47001)"},
        // A 2xx the library logs is a grant whose header block it could not
        // read to its end.
        {"HTTP 200",
         {connected, target(LogId::HttpTargetStatus, 200), httpClosed},
         QURO_CAUSE_PROXY_PROTOCOL,
         "the proxy's answer broke its protocol (HTTP status 200: but its header block did not "
         "end where the library reads it, for 127.0.0.1:47001)"},
        {"HTTP 299",
         {connected, target(LogId::HttpTargetStatus, 299), httpClosed},
         QURO_CAUSE_PROXY_PROTOCOL,
         "the proxy's answer broke its protocol (HTTP status 299: but its header block did not "
         "end where the library reads it, for 127.0.0.1:47001)"},
        {"HTTP 499",
         {connected, target(LogId::HttpTargetStatus, 499), httpClosed},
         QURO_CAUSE_PROXY_PROTOCOL,
         "the proxy's answer broke its protocol (HTTP status 499: not an answer to a CONNECT, for "
         "127.0.0.1:47001)"},
        {"an HTTP answer without a status",
         {connected, target(LogId::HttpTargetStatus, -1), httpClosed},
         QURO_CAUSE_PROXY_PROTOCOL,
         "the proxy's answer broke its protocol (no HTTP status: the proxy's answer has no status "
         "line, for 127.0.0.1:47001)"},
        {"a SOCKS 5 reply code beyond the list",
         {connected, target(LogId::Socks5TargetRefused, 90), socksClosed},
         QURO_CAUSE_PROXY_PROTOCOL,
         "the proxy's answer broke its protocol (SOCKS 5 reply 90: no SOCKS 5 reply code, for "
         "127.0.0.1:47001)"},
        {"a SOCKS 5 greeting answered with neither method",
         {connected, proxyLine(LogId::Socks5MethodRefused), socksClosed},
         QURO_CAUSE_PROXY_PROTOCOL,
         "the proxy's answer broke its protocol (its answer to the SOCKS 5 greeting accepted "
         "neither way of signing in the library offers (none, user name and password), or was no "
         "SOCKS 5 answer)"},
        {"a proxy that does not answer the request",
         {connected, proxyLine(LogId::HttpReplyRecvFail), httpClosed},
         QURO_CAUSE_PROXY_SILENT,
         "the proxy closed the connection or did not answer (no whole answer to the CONNECT "
         "request within 1000 ms)"},
        {"the proxy machine not reached",
         {proxyLine(LogId::ProxyConnectFail)},
         QURO_CAUSE_PROXY_UNREACHABLE,
         "the proxy machine could not be connected (is it running there, at that address and "
         "port?)"},
    };
    // All rows run in one test, so a failed EXPECT goes on to the next row while a failed ASSERT
    // ends the whole table.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The row of the proxy that does not answer expects "within 1000 ms", so the time-out
        // given here and that row's words have to change together.
        const CallStory story = readCallStory(throughProxy(r.dialogue), 1000);
        ASSERT_EQ(1u, story.conversations.size());
        const Conversation& c = story.conversations[0];
        EXPECT_EQ("proxy", c.step);
        EXPECT_EQ(r.causeClass, c.causeClass);
        EXPECT_EQ(r.failure, c.failure);
        const Explanation e = explainFailure(c.code, story, "801");
        EXPECT_EQ(r.causeClass, e.causeClass);
        // rfind with position 0 can match only at the start, so this tests a prefix: the sentence
        // names the portal as the peer, and the proxy appears in the reason behind it.
        EXPECT_EQ(0u, e.sentence.rfind("portal ", 0)) << e.sentence;
        EXPECT_NE(std::string::npos, e.sentence.find(r.failure)) << e.sentence;
    }
}

// Refusals of addresses are no failure of a walk that then reached one:
// the conversation went through, and its refusals are attempts.
TEST(CallStory, ProxyRefusalsBeforeAGrantAreNoFailure) {
    const CallStory story = readCallStory(
        throughProxy({proxyLine(LogId::ProxyConnected), target(LogId::HttpTargetStatus, 403),
                      proxyLine(LogId::HttpForbidden), proxyLine(LogId::ProxyConnected),
                      target(LogId::HttpTargetStatus, 407, false),
                      proxyLine(LogId::HttpAuthRefused), proxyLine(LogId::ProxyConnected),
                      formatLogLine<LogId::PortalConnected>("127.0.0.3", 47003, 0)},
                     false),
        1000);
    ASSERT_EQ(1u, story.conversations.size());
    // Even a 407, which decides the cause when the walk fails, must leave no words here.
    EXPECT_EQ("", story.conversations[0].failure);
    // Two refusals make two tries. The grant adds none, but it gives the conversation its address.
    EXPECT_EQ(2u, story.conversations[0].tries.size());
    EXPECT_EQ("127.0.0.3:47003", story.conversations[0].address);
}

// A proxy type the library does not know: the start-up logged it, and no
// line of a connection follows (0x1004).
TEST(CallStory, AnUnknownProxyTypeIsNamed) {
    // InitProxyType stands before ApiQueryBegin and so outside the call, yet it is the only line
    // with the number 7. The reader has to keep what the start-up wrote and bring it into the
    // call's story.
    std::vector<StampedLine> lines = stamped({
        formatLogLine<LogId::InitBegin>(),
        formatLogLine<LogId::InitProxyType>(7),
        formatLogLine<LogId::ApiQueryBegin>(),
        formatLogLine<LogId::CodeFileFound>("01"),
        formatLogLine<LogId::PortalConnectBegin>(),
        formatLogLine<LogId::OpenBegin>(),
        formatLogLine<LogId::PortalConnectFail>(),
        formatLogLine<LogId::QueryFail>(QURO_ERR_PROXY_TYPE),
    });
    const Explanation e = explainFailure(QURO_ERR_PROXY_TYPE, readCallStory(lines, 3000), "801");
    EXPECT_EQ(QURO_CAUSE_PROXY_TYPE, e.causeClass);
    EXPECT_EQ("proxy", e.step);
    EXPECT_NE(std::string::npos, e.sentence.find("ProxyInfo.type is 7, no way of connecting"))
        << e.sentence;
    EXPECT_NE(std::string::npos, e.sentence.find("[0x1004 QURO_ERR_PROXY_TYPE]")) << e.sentence;
}

// Numbers beyond int's range, in the log's values and in a peer's answer,
// are read as the library reads a peer's numbers: clamped, never wrapped.
// A count of 4294967296 is many gateways (wrapped: none), a proxy type of
// 4294967298 none the library knows (wrapped: 2, SOCKS 5).
TEST(CallStory, NumbersBeyondIntsRangeAreClamped) {
    // 4294967296 is 2 to the power 32, whose low 32 bits are all 0, so a plain narrowing would
    // read a list of no gateways and the conversation would be told as failed.
    const CallStory list = readCallStory(
        stamped({formatLogLine<LogId::ApiQueryBegin>(), formatLogLine<LogId::CodeFileFound>("01"),
                 formatLogLine<LogId::PortalConnectBegin>(),
                 formatLogLine<LogId::PortalConnected>("127.0.0.1", 47001, 0),
                 formatLogLine<LogId::ListRequest>("01", "127.0.0.1", 47001, "R|9000|801|"),
                 formatLogLine<LogId::ListAnswer>("01", "127.0.0.1", 47001,
                                                  "A|9000|801|01|Y|0|ok||||||||||4294967296|x|"),
                 formatLogLine<LogId::PortalClosed>("127.0.0.1", 47001)}),
        3000);
    ASSERT_EQ(1u, list.conversations.size());
    EXPECT_EQ("", list.conversations[0].failure);
    // The words repeat the answer's own digits, not the clamped number, which would be 2147483647.
    EXPECT_EQ("4294967296 gateways listed for centre 01", list.conversations[0].outcome);

    // The type's line is written out as text, since its value is 2 to the power 32 plus 2 and does
    // not fit the int that InitProxyType is given elsewhere.
    const Explanation e = explainFailure(
        QURO_ERR_PROXY_TYPE,
        readCallStory(
            stamped({formatLogLine<LogId::InitBegin>(), "ProxyInfo.type...4294967298",
                     formatLogLine<LogId::ApiQueryBegin>(),
                     formatLogLine<LogId::CodeFileFound>("01"),
                     formatLogLine<LogId::PortalConnectBegin>(), formatLogLine<LogId::OpenBegin>(),
                     formatLogLine<LogId::PortalConnectFail>()}),
            3000),
        "801");
    // Here the words do show the clamped number, the largest value of a 32-bit int. Wrapped, the
    // type would have been told as 2, one the library knows.
    EXPECT_NE(std::string::npos, e.sentence.find("ProxyInfo.type is 2147483647")) << e.sentence;
}

// A new customer whose login every gateway refuses (the lab's 803): the
// query's resolution fails, and so does the resolution after it; neither
// found a code, and no file was written.
TEST(CallStory, AResolutionAgainThatFailsIsNotResolved) {
    // The two groups from refusedResolution() are the same lines. What tells them apart is the
    // context: the first follows CodeQueryBegin, the second RestoralBegin.
    const std::vector<StampedLine> lines = stamped(joined({
        {formatLogLine<LogId::ApiQueryBegin>(), formatLogLine<LogId::ArgCustNo>("803"),
         formatLogLine<LogId::ArgQryType>(0), formatLogLine<LogId::QueryBegin>(),
         formatLogLine<LogId::CodeFileMissing>(), formatLogLine<LogId::CodeQueryBegin>()},
        refusedResolution(),
        {formatLogLine<LogId::CodeQueryFail>(QURO_ERR_LOGIN_REFUSED),
         formatLogLine<LogId::QueryFail>(QURO_ERR_CENTER_CODE),
         formatLogLine<LogId::RestoralBegin>()},
        refusedResolution(),
        {formatLogLine<LogId::RestoralEnd>(), formatLogLine<LogId::ApiQueryEnd>()},
    }));
    const CallStory story = readCallStory(lines, 3000);
    ASSERT_EQ(2u, story.codeSteps.size());
    EXPECT_EQ(CodeStep::Resolved, story.codeSteps[0].kind);
    EXPECT_EQ(QURO_ERR_LOGIN_REFUSED, story.codeSteps[0].failure);
    EXPECT_EQ(CodeStep::ResolvedAgain, story.codeSteps[1].kind);
    // For the first resolution CodeQueryFail repeats the code. No line outside refusedResolution()
    // gives one for the second, so it has to be read from the group itself.
    EXPECT_EQ(QURO_ERR_LOGIN_REFUSED, story.codeSteps[1].failure);
    EXPECT_EQ("", story.codeSteps[1].code);
    const Explanation e = explainFailure(QURO_ERR_CENTER_CODE, story, "803");
    // The call's code says only that there was no centre code; the cause goes one level deeper, to
    // the login that the gateways refused.
    EXPECT_EQ(QURO_ERR_LOGIN_REFUSED, e.cause);
    EXPECT_EQ(QURO_CAUSE_LOGIN_REFUSED, e.causeClass);
    EXPECT_EQ("login", e.step);
    // The second resolution's failure is told as that.
    EXPECT_NE(std::string::npos, e.lines.back().find("(resolving again) gateway 127.0.0.1:47101"))
        << e.lines.back();
}

// The call returns its first attempt's code when the resolution after it
// failed: the cause is that attempt's, not the resolution's.
TEST(CallStory, TheCauseIsTheAttemptWhoseCodeTheCallReturned) {
    // Two different failures are in this log: the portal refuses the list for centre 04 (N, -2),
    // and the resolution after it ends at a refused login. The second is the later one, so an
    // explanation that took the last failure would blame the gateway.
    const std::vector<StampedLine> lines = stamped(joined({
        {formatLogLine<LogId::ApiQueryBegin>(), formatLogLine<LogId::ArgCustNo>("803"),
         formatLogLine<LogId::CodeFileFound>("04"), formatLogLine<LogId::QueryBegin>(),
         formatLogLine<LogId::PortalConnectBegin>(),
         formatLogLine<LogId::PortalConnected>("127.0.0.1", 47001, 0),
         formatLogLine<LogId::ListRequest>("04", "127.0.0.1", 47001, "R|9000|803|"),
         formatLogLine<LogId::ListAnswer>("04", "127.0.0.1", 47001, "A|9000|803|04|N|-2|no|"),
         formatLogLine<LogId::PortalClosed>("127.0.0.1", 47001),
         formatLogLine<LogId::AnswerRefused>(QURO_ERR_PORTAL_REFUSED),
         formatLogLine<LogId::QueryFail>(QURO_ERR_PORTAL_REFUSED),
         formatLogLine<LogId::RestoralBegin>()},
        refusedResolution(),
        {formatLogLine<LogId::RestoralEnd>()},
    }));
    // The returned code is what picks the attempt: it matches the QueryFail line and not the
    // resolution's refused login.
    const Explanation e =
        explainFailure(QURO_ERR_PORTAL_REFUSED, readCallStory(lines, 3000), "803");
    EXPECT_EQ(QURO_CAUSE_PORTAL_REFUSED, e.causeClass);
    EXPECT_EQ("gateway list", e.step);
    EXPECT_EQ("portal 127.0.0.1:47001", e.peer);
}

// The time-out a connection's words name is the library's own mapping of
// the call's OverTime (stream/timeout.h): 500 waits 1000 ms, 1500 waits
// 2000 ms, 5000 waits 3000 ms.
TEST(CallStory, ATimedOutConnectionNamesTheMappedTimeOut) {
    // The waits are written out as literals. Computing them with streamTimeoutMs would compare the
    // mapping with itself and pass whatever it gave.
    const std::pair<int, const char*> rows[] = {
        {500, "within 1000 ms"}, {1500, "within 2000 ms"}, {5000, "within 3000 ms"}};
    for (const auto& [overTime, words] : rows) {
        SCOPED_TRACE(overTime);
        // ConnectTimeout carries no number, and ArgOverTime holds the call's value before the
        // mapping, so neither line gives the wait that the words name. For 1500 the reader is
        // handed 2000 below.
        const std::vector<StampedLine> lines = stamped({
            formatLogLine<LogId::ApiQueryBegin>(),
            formatLogLine<LogId::ArgOverTime>(overTime),
            formatLogLine<LogId::CodeFileFound>("01"),
            formatLogLine<LogId::PortalConnectBegin>(),
            formatLogLine<LogId::ConnectAttempt>("127.0.0.1", 47009, 0, 0),
            formatLogLine<LogId::ConnectTimeout>(),
            formatLogLine<LogId::PortalConnectFail>(),
        });
        const CallStory story = readCallStory(lines, zmq::streamTimeoutMs(overTime));
        const Explanation e = explainFailure(QURO_ERR_CONNECT, story, "801");
        EXPECT_NE(std::string::npos, e.sentence.find(words)) << e.sentence;
    }
}

// A list whose first portal refuses the connection and whose second
// connects and then fails the key exchange: the sentence names the second
// portal's key exchange, not the refused attempt before it.
TEST(CallStory, AnAttemptThatFailedBeforeTheConnectionIsNotTheFailure) {
    const std::vector<StampedLine> lines = stamped({
        formatLogLine<LogId::ApiQueryBegin>(),
        formatLogLine<LogId::CodeFileFound>("01"),
        formatLogLine<LogId::QueryBegin>(),
        formatLogLine<LogId::PortalConnectBegin>(),
        formatLogLine<LogId::OpenBegin>(),
        formatLogLine<LogId::OpenDirect>(),
        formatLogLine<LogId::ConnectAttempt>("127.0.0.1", 47009, 0, 0),
        formatLogLine<LogId::ConnectPendingError>(111),
        formatLogLine<LogId::ConnectAttemptFail>("127.0.0.1", 47009, 0, 111, -1),
        formatLogLine<LogId::ConnectAttempt>("127.0.0.1", 47001, 0, 0),
        formatLogLine<LogId::OpenKeyExchange>(),
        formatLogLine<LogId::KeyDecodeFail>(-3),
        formatLogLine<LogId::PortalConnectFail>(),
        formatLogLine<LogId::QueryFail>(QURO_ERR_KX_DECODE),
    });
    const Explanation e = explainFailure(QURO_ERR_KX_DECODE, readCallStory(lines, 3000), "801");
    EXPECT_EQ("key exchange", e.step);
    EXPECT_EQ("portal 127.0.0.1:47001", e.peer);
    // QURO_ERR_KX_DECODE alone does not fix the class. Here an answer could not be decoded, which
    // is a mismatch; the cause table has the same code as broken off, when no whole answer came.
    EXPECT_EQ(QURO_CAUSE_MISMATCH, e.causeClass);
    // Position 0 pins the sentence's opening: the peer, the purpose in brackets, then the step. A
    // mention of port 47009 in front would fail it.
    EXPECT_EQ(0u, e.sentence.find("portal 127.0.0.1:47001 (gateway list), key exchange: "))
        << e.sentence;
}
