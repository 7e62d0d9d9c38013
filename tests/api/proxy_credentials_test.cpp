// A wrong password is presented to a proxy as seldom as its answers let the
// library know that it was refused, per exported call and per start-up of
// 16 portals (whose speed probe starts 16 workers together), against a
// scripted proxy that counts presentations: at most once per call and twice
// per start-up for a SOCKS 5 refusal of any form and for an HTTP 407 or
// 401 that comes within the probe's window, at most twice for an HTTP proxy
// that closes or resets before its status line. The next call presents them again, and succeeds
// once the proxy accepts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "log/messages.h"
#include "support/clock.h"
#include "support/proxy_lines.h"
#include "support/records.h"
#include "support/scripted_peer.h"
#include "support/scripted_proxy.h"
#include "support/threads.h"
#include "support/workdir.h"
#include "zmquro.h"

namespace {

using testsupport::bytesOf;
using testsupport::hold;
using testsupport::ProxyScript;
using testsupport::readBytes;
using testsupport::readHead;
using testsupport::relay;
using testsupport::reset;
using testsupport::ScriptedProxy;
using testsupport::sendBytes;

const char kUser[] = "trader";
const char kPassword[] = "wrong-pw";
const char kBasic[] = "Proxy-Authorization: Basic dHJhZGVyOndyb25nLXB3";  // trader:wrong-pw
constexpr int kAuthRequest = 3 + sizeof(kUser) - 1 + sizeof(kPassword) - 1;

// The SOCKS 5 proxy up to its answer to the credentials: the method offer
// answered with method 2, the RFC 1929 request read.
ProxyScript socks5Asked(std::initializer_list<testsupport::ProxyStep> then) {
    ProxyScript s = {readBytes(4), sendBytes(bytesOf({5, 2})), readBytes(kAuthRequest)};
    s.insert(s.end(), then);
    return s;
}
const std::string kHttp407 =
    "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n"
    "Proxy-Authenticate: Basic realm=\"x\"\r\n\r\n";
const std::string kHttp401 = "HTTP/1.0 401 Unauthorized\r\nServer: tinyproxy/1.11.1\r\n\r\n";

struct RefusingProxy {
    const char* name;
    std::int32_t type;
    ProxyScript refusal;  // every connection's, while the proxy refuses
    int perCall;          // presentations at most, in one exported call
    int perStartUp;       // and in a start-up of 16 portals
};

void PrintTo(const RefusingProxy& p, std::ostream* os) { *os << p.name; }

const RefusingProxy kProxies[] = {
    {"Socks5Status1", QURO_PROXY_SOCKS5, socks5Asked({sendBytes(bytesOf({1, 1}))}), 1, 2},
    {"Socks5CloseAfterTheRequest", QURO_PROXY_SOCKS5, socks5Asked({}), 1, 2},
    {"Socks5ResetAfterTheRequest", QURO_PROXY_SOCKS5, socks5Asked({reset()}), 1, 2},
    {"Socks5SilentAfterTheRequest", QURO_PROXY_SOCKS5, socks5Asked({hold()}), 1, 2},
    {"Http407", QURO_PROXY_HTTP, {readHead(), sendBytes(kHttp407)}, 1, 2},
    {"Http401", QURO_PROXY_HTTP, {readHead(), sendBytes(kHttp401)}, 1, 2},
    // A password check that takes a while, within the probe's window.
    {"Http407After100ms",
     QURO_PROXY_HTTP,
     {readHead(), testsupport::pause(100), sendBytes(kHttp407)},
     1,
     2},
    {"Socks5Status1After400ms", QURO_PROXY_SOCKS5,
     socks5Asked({testsupport::pause(400), sendBytes(bytesOf({1, 1}))}), 1, 2},
    {"HttpCloseBeforeAStatusLine", QURO_PROXY_HTTP, {readHead()}, 2, 2},
    {"HttpResetBeforeAStatusLine", QURO_PROXY_HTTP, {readHead(), reset()}, 2, 2},
};

// The bytes of one connection carry the caller's credentials.
bool presented(std::int32_t type, const std::string& r) {
    if (type == QURO_PROXY_HTTP) return r.find(kBasic) != std::string::npos;
    return r.size() > 4 && r[4] == 1;  // after the offer (5 2 0 2), RFC 1929's version 1
}

// The proxy once it accepts the credentials: the tunnel to the target the
// request names.
ProxyScript granting(std::int32_t type) {
    auto tunnel = [](const std::string& grant) {
        return testsupport::choose([grant](const std::string& sent) {
            return ProxyScript{sendBytes(grant), relay(testsupport::askedPort(sent))};
        });
    };
    if (type == QURO_PROXY_HTTP) {
        return {readHead(), tunnel("HTTP/1.0 200 Connection established\r\n\r\n")};
    }
    return socks5Asked({sendBytes(bytesOf({1, 0})), readBytes(10),
                        tunnel(bytesOf({5, 0, 0, 1, 127, 0, 0, 1, 0, 80}))});
}

class ProxyCredentials : public ::testing::TestWithParam<RefusingProxy> {
protected:
    void TearDown() override { QURO_ExitInstance(); }

    std::int32_t startThrough(const ScriptedProxy& proxy, const PortalAddrs& portals,
                              const char* password = kPassword) {
        const ProxyInfo info = testsupport::proxyOf(GetParam().type, proxy.port(), kUser, password);
        return QURO_InitInstance(&info, &portals, 'A', 1);
    }

    // 16 portals that only the proxy is asked for, so that the probe
    // starts 16 workers together.
    static PortalAddrs sixteenPortals() {
        std::vector<testsupport::PortalEntry> entries;
        for (int i = 1; i <= QURO_MAX_ADDRS; ++i) {
            entries.push_back({"10.0.0." + std::to_string(i), 9000});
        }
        return testsupport::portalList(entries);
    }

    // Presentations among the connections from `from` on, once the proxy
    // has read all that came.
    int presentationsSince(ScriptedProxy& proxy, int from) {
        plat::sleepMs(300);
        const std::vector<std::string> got = proxy.received();
        return static_cast<int>(
            std::count_if(got.begin() + std::min<std::size_t>(from, got.size()), got.end(),
                          [&](const std::string& r) { return presented(GetParam().type, r); }));
    }

    testsupport::ScopedWorkDir dir_;
};

TEST_P(ProxyCredentials, ARefusedPasswordIsPresentedAsSeldomAsTheProxyLetsUsKnow) {
    const RefusingProxy& p = GetParam();
    ScriptedProxy proxy({p.refusal}, 1, 0, plat::Family::V4, /*concurrent=*/true);
    ASSERT_TRUE(proxy.ok());
    const int floor = testsupport::settledThreadCount();

    // The start-up: 16 connections, all made before the probe's workers end.
    ASSERT_EQ(startThrough(proxy, sixteenPortals()), 0);
    testsupport::threadCountDownTo(floor, 8000);
    ASSERT_EQ(proxy.connections(), QURO_MAX_ADDRS);
    const int startUp = presentationsSince(proxy, 0);
    EXPECT_GE(startUp, 1);
    EXPECT_LE(startUp, p.perStartUp);

    // One query: its resolution and the second one after the empty answer.
    SwitchList list{};
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(QURO_GetSwitchList("801", 2, &list, 1000, 0, 0, 0), QURO_ERR_CENTER_CODE);
    EXPECT_LT(testsupport::msSince(t0), 5000);  // at most one time-out waited for
    const int query = presentationsSince(proxy, QURO_MAX_ADDRS);
    EXPECT_GE(query, 1);
    EXPECT_LE(query, p.perCall);

    // The next call presents them again.
    const int before = proxy.connections();
    EXPECT_EQ(QURO_RestoralContext("801"), QURO_ERR_PROXY_DIALOGUE);
    const int restoral = presentationsSince(proxy, before);
    EXPECT_GE(restoral, 1);
    EXPECT_LE(restoral, p.perCall);
    std::printf("%s: presentations per start-up %d, per query %d, per restoral %d\n", p.name,
                startUp, query, restoral);
    RecordProperty("start_up_presentations", startUp);
    RecordProperty("query_presentations", query);

    for (const std::string& l : testsupport::logMessages()) {
        EXPECT_EQ(l.find(kPassword), std::string::npos) << l;
    }
}

// A proxy that refused the password in one call and accepts it in the next
// is presented to again, and that call succeeds.
TEST_P(ProxyCredentials, APasswordRefusedInOneCallIsPresentedInTheNext) {
    const RefusingProxy& p = GetParam();
    testsupport::PeerScript gatewayScript;
    gatewayScript.answers = {"A|5001||Y|", "A|5129||Y||01|"};
    testsupport::ScriptedPeer gateway(gatewayScript);
    testsupport::PeerScript portalScript;
    portalScript.answers = {"A|9000|801|x|Y|0|||||||||||1|127.0.0.1:" +
                            std::to_string(gateway.port()) + ",a:1,1#10#0.5,1,|||100,0.2|"};
    testsupport::ScriptedPeer portal(portalScript);
    ASSERT_TRUE(gateway.ok() && portal.ok());
    std::atomic<bool> accepting{false};
    const ProxyScript granted = granting(p.type);
    ScriptedProxy proxy({{testsupport::choose(
                            [&](const std::string&) { return accepting ? granted : p.refusal; })}},
                        1, 0, plat::Family::V4, /*concurrent=*/true);
    ASSERT_TRUE(proxy.ok());
    // One portal: no probe, no connection at start-up.
    ASSERT_EQ(startThrough(proxy, testsupport::loopbackPortals({portal.port()})), 0);

    EXPECT_EQ(QURO_RestoralContext("801"), QURO_ERR_PROXY_DIALOGUE);
    const int refused = presentationsSince(proxy, 0);
    EXPECT_GE(refused, 1);
    EXPECT_LE(refused, p.perCall);

    accepting = true;
    const int before = proxy.connections();
    EXPECT_EQ(QURO_RestoralContext("801"), 0);
    EXPECT_GE(presentationsSince(proxy, before), 1);
    EXPECT_EQ(testsupport::readFile("801"), "01");
}

INSTANTIATE_TEST_SUITE_P(Table, ProxyCredentials, ::testing::ValuesIn(kProxies),
                         [](const ::testing::TestParamInfo<RefusingProxy>& i) {
                             return std::string(i.param.name);
                         });

// Accepted credentials hold no worker back: after the first answer every
// probe worker presents its own, and none is withheld.
TEST(ProxyCredentialsAccepted, ArePresentedByEveryProbeWorker) {
    testsupport::ScopedWorkDir dir;
    for (const std::int32_t type : {QURO_PROXY_SOCKS5, QURO_PROXY_HTTP}) {
        SCOPED_TRACE(type);
        ProxyScript grant = type == QURO_PROXY_HTTP
                                ? ProxyScript{readHead(), sendBytes("HTTP/1.0 200 Connection "
                                                                    "established\r\n\r\n")}
                                : socks5Asked({sendBytes(bytesOf({1, 0}))});
        grant.push_back(hold());
        ScriptedProxy proxy({grant}, 1, 0, plat::Family::V4, /*concurrent=*/true);
        ASSERT_TRUE(proxy.ok());
        std::vector<testsupport::PortalEntry> entries;
        for (int i = 1; i <= QURO_MAX_ADDRS; ++i) {
            entries.push_back({"10.0.0." + std::to_string(i), 9000});
        }
        const PortalAddrs portals = testsupport::portalList(entries);
        const ProxyInfo info = testsupport::proxyOf(type, proxy.port(), kUser, kPassword);
        const int floor = testsupport::settledThreadCount();
        ASSERT_EQ(QURO_InitInstance(&info, &portals, 'A', 1), 0);
        QURO_ExitInstance();
        testsupport::threadCountDownTo(floor, 8000);
        plat::sleepMs(300);
        const std::vector<std::string> got = proxy.received();
        EXPECT_EQ(std::count_if(got.begin(), got.end(),
                                [&](const std::string& r) { return presented(type, r); }),
                  QURO_MAX_ADDRS);
        for (const std::string& l : testsupport::logMessages()) {
            EXPECT_EQ(l.find("not sent again"), std::string::npos) << l;
        }
    }
}

}  // namespace
