// How much of the caller's stack one query takes: QURO_GetSwitchList with
// the centre code in its file (one portal conversation), directly and
// through an HTTP proxy (the largest dialogue), and QURO_RestoralContext (a
// portal conversation and a gateway's login and centre-code request),
// against a scripted portal. The figures go to docs/abi.md.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/sanitized.h"
#include "support/scripted_peer.h"
#include "support/scripted_proxy.h"
#include "support/stack_use.h"
#include "support/workdir.h"
#include "zmquro.h"

namespace {

using testsupport::PeerScript;
using testsupport::ScriptedPeer;

// The documented figures (28 to 35 KiB: the stream's receive and
// key-exchange buffers hold the 8,000 bytes the encoding library may
// write), with room for compilers.
constexpr std::size_t kBound = 40 * 1024;

void query(void*) {
    SwitchList list;
    std::memset(&list, 0, sizeof(list));
    EXPECT_EQ(QURO_GetSwitchList("801", 2, &list, 1000, 0, 0, 0), 0);
    EXPECT_EQ(list.number, 1);
}

void restoral(void*) { EXPECT_EQ(QURO_RestoralContext("801"), 0); }

TEST(StackUse, OneQueryTakesLessThan40KiB) {
    if (testsupport::kSanitized) GTEST_SKIP() << "sanitizers change every frame's size";
    testsupport::ScopedWorkDir dir;
    testsupport::writeFile("801", "01");
    // The gateway that the restoral logs in to and asks for the centre code.
    PeerScript gatewayScript;
    gatewayScript.answers = {"A|5001||Y|", "A|5129||Y||01|"};
    ScriptedPeer gateway(gatewayScript);
    ASSERT_TRUE(gateway.ok());
    // The portal lists that gateway both for the query and for the
    // restoral's lookup.
    PeerScript script;
    script.answers = {"A|9000|801|10.0.0.5:700|Y|0|||||||||||1|127.0.0.1:" +
                      std::to_string(gateway.port()) + ",sz1:3,1#120#0.5,1,|||300,0.25|"};
    ScriptedPeer portal(script);
    ASSERT_TRUE(portal.ok());
    PortalAddrs portals;
    std::memset(&portals, 0, sizeof(portals));
    portals.number = 1;
    std::strcpy(portals.entry[0].addr, "127.0.0.1");
    portals.entry[0].port = portal.port();
    ProxyInfo proxy;
    std::memset(&proxy, 0, sizeof(proxy));
    ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), 0);
    const std::size_t q = testsupport::measureStackUse(query, nullptr);
    const std::size_t r = testsupport::measureStackUse(restoral, nullptr);
    QURO_ExitInstance();
    // The restoral's figure holds the gateway's login and centre-code request.
    const std::vector<std::string> asked = gateway.received();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].rfind("R|5001|", 0), 0u) << asked[0];
    EXPECT_EQ(asked[1].rfind("R|||5129|", 0), 0u) << asked[1];

    testsupport::ScriptedProxy http(
        {{testsupport::readHead(),
          testsupport::sendBytes("HTTP/1.0 200 Connection established\r\n\r\n"),
          testsupport::relay()}},
        portal.port());
    ASSERT_TRUE(http.ok());
    std::strcpy(proxy.proxyUserName, "trader");
    std::strcpy(proxy.proxyPassword, "s3cret-pw");
    std::strcpy(proxy.proxyAddress, "127.0.0.1");
    proxy.proxyPort = http.port();
    proxy.type = QURO_PROXY_HTTP;
    ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), 0);
    const std::size_t h = testsupport::measureStackUse(query, nullptr);
    QURO_ExitInstance();

    std::printf(
        "stack of one query: %zu bytes; through an HTTP proxy: %zu bytes; of a "
        "centre-code resolution: %zu bytes\n",
        q, h, r);
    RecordProperty("query_stack_bytes", static_cast<int>(q));
    RecordProperty("http_query_stack_bytes", static_cast<int>(h));
    RecordProperty("restoral_stack_bytes", static_cast<int>(r));
    EXPECT_GT(q, 0u);
    EXPECT_LT(q, kBound);
    EXPECT_LT(h, kBound);
    EXPECT_LT(r, kBound);
}

}  // namespace
