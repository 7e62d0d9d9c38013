// A proxy that refuses the credentials sees them once per exported call:
// the start-up's speed probe (16 workers that start together) and one query
// (its resolution and the second resolution that follows) each present a
// wrong password once; the next call presents it again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "log/messages.h"
#include "support/clock.h"
#include "support/proxy_lines.h"
#include "support/records.h"
#include "support/scripted_proxy.h"
#include "support/workdir.h"
#include "zmquro.h"

namespace {

using testsupport::bytesOf;
using testsupport::ProxyScript;
using testsupport::readBytes;
using testsupport::readHead;
using testsupport::ScriptedProxy;
using testsupport::sendBytes;

const char kUser[] = "trader";
const char kPassword[] = "wrong-pw";

struct RefusingProxy {
    const char* name;
    std::int32_t type;
    // Every connection's; its last step answers the credentials: a 407 or
    // RFC 1929 status 1.
    ProxyScript script;
    // The bytes of one connection that carry the credentials.
    bool (*presented)(const std::string& received);
};

void PrintTo(const RefusingProxy& p, std::ostream* os) { *os << p.name; }

bool httpPresented(const std::string& r) {
    return r.find("Proxy-Authorization: Basic") != std::string::npos;
}

// After the method offer (5 2 0 2), the RFC 1929 request starts with 1.
bool socks5Presented(const std::string& r) { return r.size() > 4 && r[4] == 1; }

const RefusingProxy kProxies[] = {
    {"Http",
     QURO_PROXY_HTTP,
     {readHead(), sendBytes("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n"
                            "Proxy-Authenticate: Basic realm=\"x\"\r\n\r\n")},
     httpPresented},
    {"Socks5",
     QURO_PROXY_SOCKS5,
     {readBytes(4), sendBytes(bytesOf({5, 2})),
      readBytes(3 + static_cast<int>(sizeof(kUser) - 1) + static_cast<int>(sizeof(kPassword) - 1)),
      sendBytes(bytesOf({1, 1}))},
     socks5Presented},
};

class ProxyCredentials : public ::testing::TestWithParam<RefusingProxy> {
protected:
    void TearDown() override { QURO_ExitInstance(); }

    // The start-up with 16 portals, all behind `proxy` with the
    // credentials, so that the probe starts 16 workers together.
    std::int32_t startThrough(const ScriptedProxy& proxy) {
        std::vector<testsupport::PortalEntry> entries;
        for (int i = 1; i <= QURO_MAX_ADDRS; ++i) {
            entries.push_back({"10.0.0." + std::to_string(i), 9000});
        }
        const PortalAddrs portals = testsupport::portalList(entries);
        const ProxyInfo info =
            testsupport::proxyOf(GetParam().type, proxy.port(), kUser, kPassword);
        return QURO_InitInstance(&info, &portals, 'A', 1);
    }

    // Presentations among the connections from `from` on, once `count`
    // connections have come and ended.
    int presentations(ScriptedProxy& proxy, int from, int count) {
        for (int i = 0; i < 300 && proxy.connections() < count; ++i) plat::sleepMs(10);
        plat::sleepMs(300);  // the last of them read to their end
        const std::vector<std::string> got = proxy.received();
        EXPECT_EQ(static_cast<int>(got.size()), count);
        return static_cast<int>(std::count_if(got.begin() + std::min<int>(from, got.size()),
                                              got.end(), GetParam().presented));
    }

    testsupport::ScopedWorkDir dir_;
};

TEST_P(ProxyCredentials, ARefusedPasswordIsPresentedOncePerCall) {
    const RefusingProxy& p = GetParam();
    ScriptedProxy proxy({p.script}, 1, 0, plat::Family::V4, /*concurrent=*/true);
    ASSERT_TRUE(proxy.ok());

    // The probe: 16 connections, one of which presents them.
    ASSERT_EQ(startThrough(proxy), 0);
    EXPECT_EQ(presentations(proxy, 0, QURO_MAX_ADDRS), 1);

    // One query: the resolution presents them, the second resolution after
    // the empty answer withholds them.
    SwitchList list{};
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(QURO_GetSwitchList("801", 2, &list, 1000, 0, 0, 0), QURO_ERR_CENTER_CODE);
    EXPECT_LT(testsupport::msSince(t0), 2500);  // refused at once, nothing waited for
    EXPECT_EQ(presentations(proxy, QURO_MAX_ADDRS, QURO_MAX_ADDRS + 2), 1);

    // The next call presents them again, once.
    EXPECT_EQ(QURO_RestoralContext("801"), QURO_ERR_PROXY_DIALOGUE);
    EXPECT_EQ(presentations(proxy, QURO_MAX_ADDRS + 2, QURO_MAX_ADDRS + 3), 1);

    // The withheld attempt says so, once in the query.
    const std::string withheld =
        testsupport::atProxy(testsupport::proxyLine(zmq::LogId::ProxyCredentialsWithheld),
                             "127.0.0.1:" + std::to_string(proxy.port()));
    const std::vector<std::string> lines = testsupport::logMessages();
    EXPECT_GE(std::count(lines.begin(), lines.end(), withheld), 1);
    for (const std::string& l : lines) EXPECT_EQ(l.find(kPassword), std::string::npos) << l;
}

// Accepted credentials hold no worker back: after the first answer every
// probe worker presents its own, and none is withheld.
TEST_P(ProxyCredentials, AnAcceptedPasswordIsPresentedByEveryProbeWorker) {
    const RefusingProxy& p = GetParam();
    ProxyScript grant = p.script;
    grant.back() =
        sendBytes(p.type == QURO_PROXY_HTTP ? "HTTP/1.0 200 Connection established\r\n\r\n"
                                            : std::string(bytesOf({1, 0})));
    grant.push_back(testsupport::hold());
    ScriptedProxy proxy({grant}, 1, 0, plat::Family::V4, /*concurrent=*/true);
    ASSERT_TRUE(proxy.ok());
    ASSERT_EQ(startThrough(proxy), 0);
    QURO_ExitInstance();  // the workers close their connections when done
    EXPECT_EQ(presentations(proxy, 0, QURO_MAX_ADDRS), QURO_MAX_ADDRS);
    const std::vector<std::string> lines = testsupport::logMessages();
    for (const std::string& l : lines) EXPECT_EQ(l.find("not sent again"), std::string::npos) << l;
}

INSTANTIATE_TEST_SUITE_P(Table, ProxyCredentials, ::testing::ValuesIn(kProxies),
                         [](const ::testing::TestParamInfo<RefusingProxy>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
