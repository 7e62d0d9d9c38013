// CSConnectStream through real proxy servers on loopback (dante, microsocks,
// tinyproxy, squid; started by scripts/proxy-servers for the ctest run) to a
// scripted portal: the key exchange and two requests through every proxy
// type, a refused first entry followed by a granted one, an IPv6 portal on
// ::1, bad credentials, a proxy that is down and a proxy that cannot reach
// the portal.
//
// The proxies are found through QURO_PROXIES ("dante=PORT,microsocks=PORT,
// tinyproxy=PORT,squid=PORT,auth=USER:PASSWORD"); without it every test is
// skipped.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "log/messages.h"
#include "log/run_log.h"
#include "stream/connect_stream.h"
#include "support/clock.h"
#include "support/closed_port.h"
#include "support/proxy_env.h"
#include "support/records.h"
#include "support/proxy_lines.h"
#include "support/scripted_peer.h"
#include "support/stream_fixture.h"
#include "support/workdir.h"

namespace {

using testsupport::closedPort;
using testsupport::PeerScript;
using testsupport::PortalEntry;
using testsupport::portalList;
using testsupport::proxyEnv;
using testsupport::proxyOf;
using testsupport::ScriptedPeer;

// The log lines about the proxy, with its address and port as "{P}".
std::vector<std::string> proxyLines(int port) {
    const std::string where = "127.0.0.1:" + std::to_string(port);
    std::vector<std::string> out;
    for (std::string l : testsupport::logMessages()) {
        if (l.find("proxy machine") == std::string::npos) continue;
        const std::size_t at = l.find(where);
        if (at != std::string::npos) l.replace(at, where.size(), "{P}");
        out.push_back(l);
    }
    return out;
}

using testsupport::kConnected;
using testsupport::kHttpClose;
using testsupport::kSocksClose;
using testsupport::proxyLine;
using testsupport::targetLine;
using zmq::LogId;

class RealProxyTest : public testsupport::StreamFixture {
protected:
    void SetUp() override {
        if (!proxyEnv().present) GTEST_SKIP() << "QURO_PROXIES not set";
        StreamFixture::SetUp();
    }
    void TearDown() override {
        if (!proxyEnv().present) return;
        StreamFixture::TearDown();
    }
    // A fresh log for the next step of a test.
    void restartLog() {
        testsupport::writeFile("zmqurolog.txt", "");
        zmq::runLog().openLog(1);
    }
};

struct Via {
    const char* name;  // the proxy, as QURO_PROXIES names it
    std::int32_t type;
    bool credentials;
    // How the proxy refuses a closed target: the line and its reply code.
    LogId refusal;
    int refusalCode;
    // The lines after the refusal when it was the only entry.
    std::vector<std::string> afterLastRefusal;
};

// The line of the proxy's refusal of `target`.
std::string refusalLine(const Via& v, const PortalEntry& target) {
    return targetLine(v.refusal, target.addr, target.port, v.refusalCode);
}

void PrintTo(const Via& v, std::ostream* os) { *os << v.name << "/" << v.type; }

// The refusals: SOCKS 4 reply 91, SOCKS 5 reply 5 (connection refused),
// HTTP 500 (tinyproxy) and 503 (squid).
const Via kVias[] = {
    {"dante", QURO_PROXY_SOCKS4, false, LogId::Socks4TargetRefused, 91, {}},
    {"dante", QURO_PROXY_SOCKS5, false, LogId::Socks5TargetRefused, 5, {}},
    // dante accepts method 0 even when credentials are on offer.
    {"dante", QURO_PROXY_SOCKS5, true, LogId::Socks5TargetRefused, 5, {}},
    {"microsocks", QURO_PROXY_SOCKS5, true, LogId::Socks5TargetRefused, 5, {}},
    {"tinyproxy", QURO_PROXY_HTTP, true, LogId::HttpTargetStatus, 500, {kHttpClose}},
    {"squid", QURO_PROXY_HTTP, true, LogId::HttpTargetStatus, 503, {kHttpClose}},
};

class ThroughProxy : public RealProxyTest, public ::testing::WithParamInterface<Via> {};

// The whole conversation through the proxy: key exchange and two requests,
// first to the only entry, then to the second entry after the proxy
// refused the first (a closed port), on a fresh connection.
TEST_P(ThroughProxy, CarriesTheConversationAndSkipsARefusedEntry) {
    const Via& v = GetParam();
    const int port = proxyEnv().portOf(v.name);
    ASSERT_NE(port, 0) << v.name << " missing from QURO_PROXIES";
    PeerScript script;
    script.answers = {"A|9000||||Y|one", "A|9000||||Y|two"};
    ScriptedPeer portal(script);
    ASSERT_TRUE(portal.ok());
    const ProxyInfo proxy = v.credentials
                                ? proxyOf(v.type, port, proxyEnv().user, proxyEnv().password)
                                : proxyOf(v.type, port);
    const PortalEntry live{"127.0.0.1", portal.port()};
    const PortalEntry dead{"127.0.0.1", closedPort()};

    struct Round {
        std::vector<PortalEntry> entries;
        std::int32_t index;
    } const rounds[] = {{{live}, 0}, {{dead, live}, 1}};
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.index);
        restartLog();
        zmq::CSConnectStream s(3000);
        std::int32_t index = -1;
        ASSERT_EQ(
            s.open(proxy, portalList(round.entries), &index, zmq::FamilySetting::FromEachEntry, 0),
            0);
        EXPECT_EQ(index, round.index);
        char answer[2048];
        ASSERT_EQ(s.sendAndrecv("R|9000|801|", answer, sizeof(answer)), 0);
        EXPECT_STREQ(answer, "A|9000||||Y|one");
        ASSERT_EQ(s.sendAndrecv("R|5129|", answer, sizeof(answer)), 0);
        EXPECT_STREQ(answer, "A|9000||||Y|two");
        s.close();
        // One connection per entry asked for; the refusal names the target
        // and the proxy's reply.
        std::vector<std::string> log = {kConnected};
        if (round.entries.size() == 2) log = {kConnected, refusalLine(v, dead), kConnected};
        EXPECT_EQ(proxyLines(port), log);
    }
    EXPECT_EQ(portal.received(),
              (std::vector<std::string>{"R|9000|801|", "R|5129|", "R|9000|801|", "R|5129|"}));
}

// An IPv6 portal on ::1 through the proxy, whose connection stays IPv4:
// SOCKS 5 names it by address type 4, HTTP as "[::1]:PORT". Before it, a
// refused IPv6 entry (a closed port) on a fresh connection. SOCKS 4 cannot
// name it: the IPv6 entry is refused without a request, and the IPv4 one
// behind it is reached.
TEST_P(ThroughProxy, ReachesAnIPv6Portal) {
    const Via& v = GetParam();
    const int port = proxyEnv().portOf(v.name);
    ASSERT_NE(port, 0) << v.name << " missing from QURO_PROXIES";
    PeerScript script;
    script.answers = {"A|9000||||Y|six"};
    ScriptedPeer portal(script, plat::Family::V6);
    if (!portal.ok()) GTEST_SKIP() << "no IPv6 loopback here";
    ScriptedPeer portalV4(script);
    ASSERT_TRUE(portalV4.ok());
    const ProxyInfo proxy = v.credentials
                                ? proxyOf(v.type, port, proxyEnv().user, proxyEnv().password)
                                : proxyOf(v.type, port);
    const bool socks4 = v.type == QURO_PROXY_SOCKS4;
    std::vector<PortalEntry> entries;
    if (socks4) {
        entries = {{"::1", portal.port()}, {"127.0.0.1", portalV4.port()}};
    } else {
        entries = {{"::1", closedPort(plat::Family::V6)}, {"::1", portal.port()}};
    }
    const PortalAddrs list = portalList(entries);
    zmq::CSConnectStream s(3000);
    std::int32_t index = -1;
    ASSERT_EQ(s.open(proxy, list, &index, zmq::FamilySetting::FromEachEntry, 0), 0);
    EXPECT_EQ(index, 1);
    char answer[2048];
    ASSERT_EQ(s.sendAndrecv("R|9000|801|", answer, sizeof(answer)), 0);
    EXPECT_STREQ(answer, "A|9000||||Y|six");
    s.close();
    EXPECT_EQ(proxyLines(port),
              socks4
                  ? (std::vector<std::string>{
                        kConnected, targetLine(LogId::Socks4TargetIPv6, "::1", portal.port())})
                  : (std::vector<std::string>{kConnected, refusalLine(v, entries[0]), kConnected}));
    EXPECT_EQ((socks4 ? portalV4 : portal).received(), std::vector<std::string>{"R|9000|801|"});
    EXPECT_TRUE((socks4 ? portal : portalV4).received().empty());
}

// The portal's port closed: the proxy cannot reach it.
TEST_P(ThroughProxy, UnreachableTargetGives1017) {
    const Via& v = GetParam();
    const int port = proxyEnv().portOf(v.name);
    ASSERT_NE(port, 0);
    const ProxyInfo proxy = v.credentials
                                ? proxyOf(v.type, port, proxyEnv().user, proxyEnv().password)
                                : proxyOf(v.type, port);
    zmq::CSConnectStream s(3000);
    std::int32_t index = -1;
    const PortalEntry dead{"127.0.0.1", closedPort()};
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(s.open(proxy, portalList({dead}), &index, zmq::FamilySetting::FromEachEntry, 0),
              QURO_ERR_PROXY_DIALOGUE);
    const auto ms = testsupport::msSince(t0);
    EXPECT_LT(ms, 3000);  // the refusal, not a time-out
    std::vector<std::string> log = {kConnected, refusalLine(v, dead)};
    log.insert(log.end(), v.afterLastRefusal.begin(), v.afterLastRefusal.end());
    EXPECT_EQ(proxyLines(port), log);
}

INSTANTIATE_TEST_SUITE_P(Real, ThroughProxy, ::testing::ValuesIn(kVias),
                         [](const ::testing::TestParamInfo<Via>& i) {
                             return std::string(i.param.name) +
                                    (i.param.type == QURO_PROXY_SOCKS4   ? "Socks4"
                                     : i.param.type == QURO_PROXY_SOCKS5 ? "Socks5"
                                                                         : "Http") +
                                    (i.param.credentials ? "Auth" : "");
                         });

// Wrong or missing credentials, and a protocol the proxy does not speak.
TEST_F(RealProxyTest, RejectedCredentialsGive1017) {
    ScriptedPeer portal(PeerScript{});
    ASSERT_TRUE(portal.ok());
    const PortalEntry live{"127.0.0.1", portal.port()};
    const std::string user = proxyEnv().user;
    struct Case {
        const char* name;
        const char* proxy;
        std::int32_t type;
        std::string user;
        std::string password;
        int entries;
        std::vector<std::string> log;
    } const cases[] = {
        // RFC 1929 status 01 02.
        {"microsocks wrong password",
         "microsocks",
         QURO_PROXY_SOCKS5,
         user,
         "wrong",
         1,
         {kConnected, proxyLine(zmq::LogId::Socks5AuthRefused), kSocksClose}},
        {"microsocks no credentials",
         "microsocks",
         QURO_PROXY_SOCKS5,
         "",
         "",
         1,
         {kConnected, proxyLine(zmq::LogId::Socks5AuthRefused), kSocksClose}},
        // microsocks answers a SOCKS 4 request with 05 FF and closes: a
        // reply shorter than 8 bytes.
        {"microsocks spoken to in SOCKS 4",
         "microsocks",
         QURO_PROXY_SOCKS4,
         "",
         "",
         1,
         {kConnected, proxyLine(zmq::LogId::ProxyRecvFail), kSocksClose}},
        // tinyproxy: 401 for wrong credentials, then closes; squid: 407
        // with a body, on a connection it keeps. Each refuses that entry:
        // the next one is asked for on a fresh connection.
        {"tinyproxy wrong password",
         "tinyproxy",
         QURO_PROXY_HTTP,
         user,
         "wrong",
         2,
         {kConnected, targetLine(LogId::HttpTargetStatus, live.addr, live.port, 401),
          proxyLine(zmq::LogId::HttpAuthRefused), kConnected,
          targetLine(LogId::HttpTargetStatus, live.addr, live.port, 401),
          proxyLine(zmq::LogId::HttpAuthRefused), kHttpClose}},
        {"squid wrong password",
         "squid",
         QURO_PROXY_HTTP,
         user,
         "wrong",
         2,
         {kConnected, targetLine(LogId::HttpTargetStatus, live.addr, live.port, 407),
          proxyLine(zmq::LogId::HttpAuthRefused), kConnected,
          targetLine(LogId::HttpTargetStatus, live.addr, live.port, 407),
          proxyLine(zmq::LogId::HttpAuthRefused), kHttpClose}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int port = proxyEnv().portOf(c.proxy);
        ASSERT_NE(port, 0);
        restartLog();
        zmq::CSConnectStream s(3000);
        std::int32_t index = -1;
        std::vector<PortalEntry> entries(static_cast<std::size_t>(c.entries), live);
        EXPECT_EQ(s.open(proxyOf(c.type, port, c.user, c.password), portalList(entries), &index,
                         zmq::FamilySetting::FromEachEntry, 0),
                  QURO_ERR_PROXY_DIALOGUE);
        EXPECT_EQ(proxyLines(port), c.log);
        for (const std::string& l : testsupport::logMessages()) {
            EXPECT_EQ(l.find(proxyEnv().password), std::string::npos) << l;
        }
    }
    EXPECT_TRUE(portal.received().empty());
}

// What each real proxy answers to wrong and to right credentials is read
// as the call's verdict says it should be: a refusal (tinyproxy's 401,
// squid's 407, microsocks' RFC 1929 status) keeps the password from the
// call's next connection; a grant lets it be presented again; dante, which
// chooses method 0, is asked for none.
TEST_F(RealProxyTest, EachProxysAnswerToTheCredentialsIsReadAsItMeansIt) {
    ScriptedPeer portal(PeerScript{});
    ASSERT_TRUE(portal.ok());
    const PortalEntry live{"127.0.0.1", portal.port()};
    struct Case {
        const char* proxy;
        std::int32_t type;
        bool rightPassword;
        std::int32_t code;
        bool presentedAgain;
    } const cases[] = {
        {"tinyproxy", QURO_PROXY_HTTP, false, QURO_ERR_PROXY_DIALOGUE, false},
        {"tinyproxy", QURO_PROXY_HTTP, true, 0, true},
        {"squid", QURO_PROXY_HTTP, false, QURO_ERR_PROXY_DIALOGUE, false},
        {"squid", QURO_PROXY_HTTP, true, 0, true},
        {"microsocks", QURO_PROXY_SOCKS5, false, QURO_ERR_PROXY_DIALOGUE, false},
        {"microsocks", QURO_PROXY_SOCKS5, true, 0, true},
        {"dante", QURO_PROXY_SOCKS5, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.proxy) + (c.rightPassword ? " right" : " wrong"));
        const int port = proxyEnv().portOf(c.proxy);
        ASSERT_NE(port, 0);
        restartLog();
        zmq::CredentialVerdict verdict;
        zmq::CSConnectStream s(3000);
        s.setCredentialVerdict(&verdict);
        std::int32_t index = -1;
        const std::string password = c.rightPassword ? proxyEnv().password : "wrong";
        EXPECT_EQ(s.open(proxyOf(c.type, port, proxyEnv().user, password), portalList({live}),
                         &index, zmq::FamilySetting::FromEachEntry, 0),
                  c.code);
        s.close();
        int waited = 0;
        EXPECT_EQ(verdict.mayPresent({0, 0}, &waited), c.presentedAgain);
    }
}

TEST_F(RealProxyTest, ProxyThatIsDownGives1016) {
    const std::uint16_t down = closedPort();
    for (std::int32_t type : {QURO_PROXY_SOCKS4, QURO_PROXY_SOCKS5, QURO_PROXY_HTTP}) {
        SCOPED_TRACE(type);
        restartLog();
        zmq::CSConnectStream s(3000);
        std::int32_t index = -1;
        EXPECT_EQ(s.open(proxyOf(type, down), portalList({{"127.0.0.1", 9}}), &index,
                         zmq::FamilySetting::FromEachEntry, 0),
                  QURO_ERR_PROXY_CONNECT);
        EXPECT_EQ(proxyLines(down),
                  std::vector<std::string>{proxyLine(zmq::LogId::ProxyConnectFail)});
    }
}

// A portal text that is no numeric address is never put into a SOCKS
// request: the connection to dante is made, and the dialogue ends on the
// library's side before any request, with no address left to ask for.
TEST_F(RealProxyTest, NonNumericTargetIsNeverSentToDante) {
    const int port = proxyEnv().portOf("dante");
    ASSERT_NE(port, 0);
    zmq::CSConnectStream s(3000);
    std::int32_t index = -1;
    EXPECT_EQ(s.open(proxyOf(QURO_PROXY_SOCKS4, port), portalList({{"portal.example", 80}}), &index,
                     zmq::FamilySetting::FromEachEntry, 0),
              QURO_ERR_PROXY_DIALOGUE);
    EXPECT_EQ(proxyLines(port), std::vector<std::string>{kConnected});
}

// The speed probe's connection step through a real proxy.
TEST_F(RealProxyTest, ProbeConnectThroughSquid) {
    const int port = proxyEnv().portOf("squid");
    ASSERT_NE(port, 0);
    ScriptedPeer portal(PeerScript{});
    zmq::CSConnectStream s(1000);
    s.setProbeTimeouts(true);
    EXPECT_EQ(s.probeConnect(proxyOf(QURO_PROXY_HTTP, port, proxyEnv().user, proxyEnv().password),
                             portalList({{"127.0.0.1", portal.port()}})),
              0);
    EXPECT_TRUE(portal.received().empty());
}

}  // namespace
