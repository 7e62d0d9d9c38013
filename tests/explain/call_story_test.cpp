// A call's story told from its run log lines (written here as the library
// writes them, from the run log's message table).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "explain/call_story.h"
#include "explain/explanation.h"
#include "log/line_reader.h"
#include "zmquro.h"

using namespace quroexplain;
using zmq::formatLogLine;
using zmq::LogId;

namespace {

std::vector<StampedLine> stamped(const std::vector<std::string>& messages) {
    std::vector<StampedLine> out;
    long ms = 0;
    for (const std::string& m : messages) out.push_back({ms += 5, "7", m});
    return out;
}

}  // namespace

TEST(CallStory, ANewCustomerBehindARefusingPortal) {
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
    const CallStory story = readCallStory(lines, 3000);
    ASSERT_EQ(1u, story.conversations.size());
    EXPECT_EQ("connection", story.conversations[0].step);
    EXPECT_EQ(Purpose::Lookup, story.conversations[0].purpose);
    const Explanation e = explainFailure(QURO_ERR_CENTER_CODE, story, "/w/801");
    ASSERT_EQ(2u, e.lines.size());
    EXPECT_NE(std::string::npos, e.lines[0].find("no centre-code file /w/801 yet"));
    EXPECT_NE(std::string::npos, e.lines[0].find("ended with 0x100E QURO_ERR_CONNECT"));
    EXPECT_NE(std::string::npos,
              e.lines[1].find("portal 127.0.0.1:47009 (centre-code lookup): connection refused"));
    EXPECT_EQ(QURO_ERR_CONNECT, e.cause);  // the connection's code, not the centre code's
}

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
    EXPECT_EQ("SOCKS 4 cannot carry an IPv6 address (use SOCKS 5 or HTTP)",
              story.conversations[0].failure);
    EXPECT_EQ(QURO_ERR_PROXY_DIALOGUE, story.conversations[0].code);
}

// What a proxy answered for each address it refused names the address and
// the reason: a SOCKS 5 reply code, an HTTP status.
TEST(CallStory, AProxysRefusalsNameTheAddressesAndTheReasons) {
    struct Row {
        LogId line;
        int answer;
        const char* words;
    } rows[] = {
        {LogId::Socks5TargetRefused, 5, "SOCKS 5 reply 5: connection refused"},
        {LogId::Socks5TargetRefused, 2, "SOCKS 5 reply 2: connection not allowed by its rules"},
        {LogId::Socks4TargetRefused, 91, "SOCKS 4 reply 91: request rejected or failed"},
        {LogId::HttpTargetStatus, 403, "HTTP status 403: its access rules forbid"},
        {LogId::HttpTargetStatus, 407, "HTTP status 407: the proxy wants other credentials"},
        {LogId::HttpTargetStatus, 502, "HTTP status 502: the proxy could not reach the address"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.words);
        const std::vector<StampedLine> lines = stamped({
            formatLogLine<LogId::ApiQueryBegin>(),
            formatLogLine<LogId::CodeFileFound>("01"),
            formatLogLine<LogId::PortalConnectBegin>(),
            formatLogLine<LogId::ProxyConnected>("127.0.0.1", 1080),
            zmq::formatById(r.line, "127.0.0.1", 1080, "127.0.0.1", 47001, r.answer),
            zmq::formatById(r.line, "127.0.0.1", 1080, "127.0.0.2", 47002, r.answer),
            formatLogLine<LogId::ProxyClosed>("127.0.0.1", 1080),
            formatLogLine<LogId::PortalConnectFail>(),
            formatLogLine<LogId::QueryFail>(QURO_ERR_PROXY_DIALOGUE),
        });
        const Explanation e =
            explainFailure(QURO_ERR_PROXY_DIALOGUE, readCallStory(lines, 3000), "/w/801");
        ASSERT_EQ(4u, e.lines.size());
        const std::string want =
            "  portal 127.0.0.1:47001 (gateway list, through proxy 127.0.0.1:1080): the proxy "
            "refused it: " +
            std::string(r.words);
        EXPECT_EQ(0u, e.lines[1].rfind(want, 0)) << e.lines[1];
        EXPECT_NE(std::string::npos, e.lines[2].find("portal 127.0.0.2:47002"));
        EXPECT_NE(std::string::npos, e.lines[3].find("proxy: the proxy refused to connect"));
        EXPECT_EQ(QURO_ERR_PROXY_DIALOGUE, e.cause);
    }
}
