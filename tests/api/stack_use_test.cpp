// How much of the caller's stack each exported call takes, the explanation
// library's included, against scripted peers: QURO_GetSwitchList with the
// centre code in its file (one portal conversation), directly and through
// an HTTP proxy (the largest dialogue), a customer's first query (the
// resolution, a portal's lookup and a gateway's login and centre-code
// request, before the gateway list), QURO_RestoralContext, the start-up,
// the shutdown, QURO_GetErrorDescribe, and QURO_ExplainLastCall reading a
// failed call's log. The figures go to docs/abi.md. And the promise behind
// them: a query and its explanation on one thread of 64 KiB.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/sanitized.h"
#include "support/scripted_peer.h"
#include "support/scripted_proxy.h"
#include "support/stack_use.h"
#include "support/workdir.h"
#include "zmquro.h"
#include "zmquro_explain.h"

namespace {

using testsupport::measureStackUse;
using testsupport::PeerScript;
using testsupport::ScriptedPeer;

// The documented figures (28 to 35 KiB: the stream's receive and
// key-exchange buffers hold the 8,000 bytes the encoding library may
// write), with room for compilers.
constexpr std::size_t kBound = 40 * 1024;

// A portal that lists one gateway, for the query and for the lookup alike,
// and that gateway, which accepts the login and gives centre 01 (or, with
// `refusing`, refuses the login of every customer).
struct Peers {
    explicit Peers(bool refusing = false)
        : gateway(script(refusing ? std::vector<std::string>{"A|5001||N|-1|unknown customer|"}
                                  : std::vector<std::string>{"A|5001||Y|", "A|5129||Y||01|"})),
          portal(script({"A|9000|801|10.0.0.5:700|Y|0|||||||||||1|127.0.0.1:" +
                         std::to_string(gateway.port()) + ",sz1:3,1#120#0.5,1,|||300,0.25|"})) {}
    static PeerScript script(std::vector<std::string> answers) {
        PeerScript s;
        s.answers = std::move(answers);
        return s;
    }
    bool ok() const { return gateway.ok() && portal.ok(); }
    PortalAddrs portals() const {
        PortalAddrs p;
        std::memset(&p, 0, sizeof(p));
        p.number = 1;
        std::strcpy(p.entry[0].addr, "127.0.0.1");
        p.entry[0].port = portal.port();
        return p;
    }
    ScriptedPeer gateway;
    ScriptedPeer portal;
};

ProxyInfo noProxy() {
    ProxyInfo p;
    std::memset(&p, 0, sizeof(p));
    return p;
}

std::int32_t g_result = -1;  // the last measured call's result

void query(void*) {
    SwitchList list;
    std::memset(&list, 0, sizeof(list));
    g_result = QURO_GetSwitchList("801", 2, &list, 1000, 0, 0, 0);
}

void restoral(void*) { g_result = QURO_RestoralContext("801"); }

void describe(void*) {
    char text[64];
    QURO_GetErrorDescribe(QURO_ERR_CENTER_CODE, text, static_cast<int32_t>(sizeof(text)));
    g_result = text[0] != '\0' ? 0 : -1;
}

struct Start {
    ProxyInfo proxy;
    PortalAddrs portals;
};

void init(void* p) {
    Start* s = static_cast<Start*>(p);
    g_result = QURO_InitInstance(&s->proxy, &s->portals, 'A', 1);
}

void exitInstance(void*) {
    QURO_ExitInstance();
    g_result = 0;
}

void explain(void* record) {
    g_result = QURO_ExplainLastCall("zmqurolog.txt", QURO_ERR_CENTER_CODE,
                                    static_cast<QuroExplanation*>(record));
}

// A query that fails, then on the same thread its explanation, measured on
// its own.
struct Explained {
    QuroExplanation record;
    std::int32_t queried = -1;
    std::size_t bytes = 0;
};

void queryThenExplain(void* p) {
    Explained* e = static_cast<Explained*>(p);
    query(nullptr);
    e->queried = g_result;
    e->bytes = testsupport::measureStackUseHere(explain, &e->record);
}

struct Figure {
    const char* call;
    std::size_t bytes;
};

}  // namespace

TEST(StackUse, EveryCallTakesLessThan40KiB) {
    if (testsupport::kSanitized) GTEST_SKIP() << "sanitizers change every frame's size";
    testsupport::ScopedWorkDir dir;
    std::vector<Figure> figures;
    const auto measure = [&](const char* call, void (*body)(void*), void* arg, std::int32_t want) {
        g_result = -1;
        figures.push_back({call, measureStackUse(body, arg)});
        EXPECT_EQ(want, g_result) << call;
    };
    measure("QURO_GetErrorDescribe", describe, nullptr, 0);
    Peers peers;
    ASSERT_TRUE(peers.ok());
    // Two portals: the start-up's speed probe waits for both.
    Start start{noProxy(), peers.portals()};
    start.portals.number = 2;
    start.portals.entry[1] = start.portals.entry[0];
    measure("QURO_InitInstance (two portals, the speed probe)", init, &start, 0);
    measure("QURO_GetSwitchList, a customer's first query (the resolution, then the list)", query,
            nullptr, 0);
    ASSERT_EQ("01", testsupport::readFile("801"));
    measure("QURO_GetSwitchList, centre code in its file, direct", query, nullptr, 0);
    measure("QURO_RestoralContext (a lookup, then a gateway's login and centre-code request)",
            restoral, nullptr, 0);
    measure("QURO_ExitInstance", exitInstance, nullptr, 0);
    // The gateway was asked twice: by the first query and by the restoral.
    const std::vector<std::string> asked = peers.gateway.received();
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[2].rfind("R|5001|", 0), 0u) << asked[2];
    EXPECT_EQ(asked[3].rfind("R|||5129|", 0), 0u) << asked[3];

    testsupport::ScriptedProxy http(
        {{testsupport::readHead(),
          testsupport::sendBytes("HTTP/1.0 200 Connection established\r\n\r\n"),
          testsupport::relay()}},
        peers.portal.port());
    ASSERT_TRUE(http.ok());
    Start proxied{noProxy(), peers.portals()};
    std::strcpy(proxied.proxy.proxyUserName, "trader");
    std::strcpy(proxied.proxy.proxyPassword, "s3cret-pw");
    std::strcpy(proxied.proxy.proxyAddress, "127.0.0.1");
    proxied.proxy.proxyPort = http.port();
    proxied.proxy.type = QURO_PROXY_HTTP;
    ASSERT_EQ(QURO_InitInstance(&proxied.proxy, &proxied.portals, 'A', 1), 0);
    measure("QURO_GetSwitchList, centre code in its file, through an HTTP proxy", query, nullptr,
            0);
    QURO_ExitInstance();

    // A first query whose every resolution fails (the login refused),
    // then its explanation read from the log.
    Peers refusing(true);
    ASSERT_TRUE(refusing.ok());
    std::remove("801");
    Start failing{noProxy(), refusing.portals()};
    ASSERT_EQ(QURO_InitInstance(&failing.proxy, &failing.portals, 'A', 1), 0);
    measure("QURO_GetSwitchList, a first query whose resolutions fail", query, nullptr,
            QURO_ERR_CENTER_CODE);
    auto explained = std::make_unique<Explained>();
    measureStackUse(queryThenExplain, explained.get());
    figures.push_back({"QURO_ExplainLastCall, that query's explanation", explained->bytes});
    QURO_ExitInstance();
    EXPECT_EQ(QURO_ERR_CENTER_CODE, explained->queried);
    EXPECT_EQ(QURO_CAUSE_LOGIN_REFUSED, explained->record.causeClass) << explained->record.sentence;
    // zmquro_explain.h promises less than 16 KiB.
    EXPECT_LT(explained->bytes, 16u * 1024);

    for (const Figure& f : figures) {
        std::printf("stack: %6zu bytes  %s\n", f.bytes, f.call);
        EXPECT_GT(f.bytes, 0u) << f.call;
        EXPECT_LT(f.bytes, kBound) << f.call;
    }
}

namespace {

struct OnSmallStack {
    std::int32_t result = -1;
    std::int32_t explained = -1;
    QuroExplanation record;
};

// A customer's first query on the calling thread.
void firstQuery(void* p) {
    OnSmallStack* s = static_cast<OnSmallStack*>(p);
    SwitchList list;
    std::memset(&list, 0, sizeof(list));
    s->result = QURO_GetSwitchList("801", 2, &list, 1000, 0, 0, 0);
}

// A first query whose resolutions fail, and its explanation, on the
// calling thread.
void failedQueryAndExplanation(void* p) {
    OnSmallStack* s = static_cast<OnSmallStack*>(p);
    firstQuery(p);
    s->explained = QURO_ExplainLastCall("zmqurolog.txt", s->result, &s->record);
}

}  // namespace

// What the header and docs/abi.md promise a terminal's worker thread of 64
// KiB: a customer's first query; a failed one and its explanation, on that
// thread; in both builds.
TEST(StackUse, QueryAndExplanationRunOnA64KiBThread) {
    if (testsupport::kSanitized) GTEST_SKIP() << "sanitizers change every frame's size";
    constexpr std::size_t kThreadStack = 64 * 1024;
    testsupport::ScopedWorkDir dir;
    const ProxyInfo proxy = noProxy();
    {
        Peers peers;
        ASSERT_TRUE(peers.ok());
        const PortalAddrs portals = peers.portals();
        ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), 0);
        auto s = std::make_unique<OnSmallStack>();
        std::size_t stack = 0;
        ASSERT_TRUE(testsupport::runOnStackOf(kThreadStack, firstQuery, s.get(), &stack));
        // The system gave the thread no more than it was asked for.
        EXPECT_GT(stack, 0u);
        EXPECT_LE(stack, kThreadStack);
        QURO_ExitInstance();
        EXPECT_EQ(0, s->result);
        EXPECT_EQ("01", testsupport::readFile("801"));
    }
    std::remove("801");
    Peers refusing(true);
    ASSERT_TRUE(refusing.ok());
    const PortalAddrs portals = refusing.portals();
    ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), 0);
    auto s = std::make_unique<OnSmallStack>();
    std::size_t stack = 0;
    ASSERT_TRUE(
        testsupport::runOnStackOf(kThreadStack, failedQueryAndExplanation, s.get(), &stack));
    EXPECT_LE(stack, kThreadStack);
    QURO_ExitInstance();
    EXPECT_EQ(QURO_ERR_CENTER_CODE, s->result);
    EXPECT_EQ(0, s->explained);
    EXPECT_EQ(1, s->record.found);
    EXPECT_EQ(QURO_ERR_LOGIN_REFUSED, s->record.cause);
    EXPECT_EQ(QURO_CAUSE_LOGIN_REFUSED, s->record.causeClass) << s->record.sentence;
}
