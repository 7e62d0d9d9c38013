// The speed probe: order, ties, duplicates and the bound on the wait; and
// through a proxy, that each portal's figure is its own dialogue's time,
// whatever the other portals behind the same proxy do.
#include "startup/speed_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/blackhole.h"
#include "support/clock.h"
#include "support/closed_port.h"
#include "support/records.h"
#include "support/scripted_peer.h"
#include "support/scripted_proxy.h"
#include "support/threads.h"
#include "support/workdir.h"
#include "zmquro.h"

namespace {

zmq::PortalSpeed speedOf(const char* addr, int port, int speed = 0) {
    zmq::PortalSpeed p;
    std::memset(&p, 0, sizeof(p));
    std::strncpy(p.addr, addr, 67);
    p.port = port;
    p.speed = speed;
    return p;
}

TEST(SpeedProbe, OrderIsAscendingAndKeepsTiesInTheCallersOrder) {
    std::vector<zmq::PortalSpeed> list = {speedOf("a", 1, 30),    speedOf("b", 1, 10),
                                          speedOf("c", 1, 10000), speedOf("d", 1, 10),
                                          speedOf("e", 1, -5),    speedOf("f", 1, 10000)};
    zmq::orderBySpeed(list);
    std::string order;
    for (auto& p : list) order += p.addr;
    EXPECT_EQ(order, "ebdacf");
}

TEST(SpeedProbe, NoPortalAndOnePortal) {
    ProxyInfo proxy{};
    std::vector<zmq::PortalSpeed> none;
    zmq::probeSpeeds(proxy, none, 1000);
    EXPECT_TRUE(none.empty());
    std::vector<zmq::PortalSpeed> one = {speedOf("127.0.0.1", 1, 77)};
    zmq::probeSpeeds(proxy, one, 1000);
    EXPECT_EQ(one[0].speed, 0);  // a single portal is not measured
}

static_assert(zmq::kProbeWaitMs == 500, "the start-up waits half a second for the probe");

TEST(SpeedProbe, SlowPortalGets10000AndTheWaitIsBounded) {
    testsupport::Blackhole hole;
    testsupport::ScriptedPeer peer{testsupport::PeerScript{}};
    const int refused = testsupport::closedPort();
    const int floor = testsupport::settledThreadCount();
    ProxyInfo proxy{};
    // The quick portals' workers must post within the 500 ms wait; on a host
    // too loaded to start a thread and make a loopback connection in half a
    // second they get 10000 like the blackhole, and only then is the probe
    // run again (three runs at most). Every run must keep the bound and give
    // the blackhole 10000. The wait is told from one of 1000 ms by the time
    // from the call: a run that measured must have returned within 900 ms,
    // which a wait of 1000 never can (a run slowed past it by the host is
    // run again too).
    bool measured = false;
    for (int run = 0; run < 3 && !measured; ++run) {
        std::vector<zmq::PortalSpeed> list = {
            speedOf("127.0.0.1", hole.port()), speedOf("127.0.0.1", peer.port()),
            speedOf("127.0.0.1", refused), speedOf("127.0.0.1", peer.port())};
        // The blackhole's worker waits out a time-out of 2500 ms: a probe
        // that waited for it, rather than for its own 500 ms, breaks the
        // bound.
        auto t0 = std::chrono::steady_clock::now();
        zmq::probeSpeeds(proxy, list, 2500);
        auto ms = testsupport::msSince(t0);
        EXPECT_LT(ms, 2000);
        EXPECT_EQ(list[0].speed, zmq::kSpeedNotMeasured);
        // The same address and port twice: both take the first posted result.
        EXPECT_EQ(list[3].speed, list[1].speed);
        measured = list[1].speed != zmq::kSpeedNotMeasured &&
                   list[2].speed != zmq::kSpeedNotMeasured && ms < 900;
        if (measured) {
            EXPECT_LT(list[1].speed, 500);
            EXPECT_LT(list[2].speed, 500);
        }
    }
    EXPECT_TRUE(measured) << "no run measured the quick portals and returned within 900 ms";
    // The late worker still posts into live state after the collect; wait
    // for it (and the reaper) so the blackhole outlives it.
    testsupport::threadCountDownTo(floor, 5000);
}

// An IPv6 portal is timed with a socket of its own family: a blackholed
// ::1 portal waits out its attempt like any dead portal, and a live IPv4
// portal after it is ranked first (an IPv4 socket once failed the IPv6
// portal at once, so it came first, alive or not).
TEST(SpeedProbe, DeadIPv6PortalIsNotRankedFirst) {
    testsupport::Blackhole hole(plat::Family::V6);
    if (hole.port() == 0) GTEST_SKIP() << "no IPv6 loopback blackhole here";
    testsupport::ScriptedPeer peer{testsupport::PeerScript{}};
    ASSERT_TRUE(peer.ok());
    const int floor = testsupport::settledThreadCount();
    ProxyInfo proxy{};
    bool measured = false;
    for (int run = 0; run < 3 && !measured; ++run) {
        std::vector<zmq::PortalSpeed> list = {speedOf("::1", hole.port()),
                                              speedOf("127.0.0.1", peer.port())};
        zmq::probeSpeeds(proxy, list, 1000);
        EXPECT_EQ(list[0].speed, zmq::kSpeedNotMeasured);
        measured = list[1].speed != zmq::kSpeedNotMeasured;
        zmq::orderBySpeed(list);
        if (measured) {
            EXPECT_STREQ(list[0].addr, "127.0.0.1");
        }
    }
    EXPECT_TRUE(measured) << "no run measured the live portal within the wait";
    testsupport::threadCountDownTo(floor, 5000);
}

// ---- through a proxy ----------------------------------------------------------

using testsupport::bytesOf;
using testsupport::ProxyScript;
using testsupport::readBytes;
using testsupport::readHead;
using testsupport::sendBytes;

// A proxy that answers each worker by the target it asks for: the script
// up to the request, and the grant that follows it.
struct ProbeProxy {
    const char* name;
    std::int32_t type;
    const char* user;
    const char* password;
    ProxyScript upToRequest;
    std::string grant;
};

void PrintTo(const ProbeProxy& p, std::ostream* os) { *os << p.name; }

const ProbeProxy kProbeProxies[] = {
    {"HttpWithCredentials",
     QURO_PROXY_HTTP,
     "trader",
     "s3cret",
     {readHead()},
     "HTTP/1.0 200 Connection established\r\n\r\n"},
    {"HttpEmptyCredentials",
     QURO_PROXY_HTTP,
     "",
     "",
     {readHead()},
     "HTTP/1.0 200 Connection established\r\n\r\n"},
    {"Socks5UserPassword",
     QURO_PROXY_SOCKS5,
     "trader",
     "s3cret",
     {readBytes(4), sendBytes(bytesOf({5, 2})), readBytes(3 + 6 + 6), sendBytes(bytesOf({1, 0})),
      readBytes(10)},
     bytesOf({5, 0, 0, 1, 127, 0, 0, 1, 0, 80})},
    {"Socks4", QURO_PROXY_SOCKS4, "", "", {readBytes(9)}, bytesOf({0, 0x5A, 0, 0, 0, 0, 0, 0})},
};

// The proxy's script for every connection: `answer(target)` after the
// request.
ProxyScript byTarget(const ProbeProxy& p,
                     std::function<ProxyScript(const std::string& target)> answer) {
    ProxyScript s = p.upToRequest;
    s.push_back(testsupport::choose(
        [answer](const std::string& sent) { return answer(testsupport::askedTarget(sent)); }));
    return s;
}

ProxyInfo proxyFor(const ProbeProxy& p, const testsupport::ScriptedProxy& proxy) {
    return testsupport::proxyOf(p.type, proxy.port(), p.user, p.password);
}

class ProbeThroughProxy : public ::testing::TestWithParam<ProbeProxy> {
protected:
    void TearDown() override { QURO_ExitInstance(); }
};

// One portal that the proxy reaches 300 ms late, the others at once: the
// late one is never ranked first. (Its worker is the first to start: it
// presents the credentials first, and a worker that counted its wait for
// that answer in its own figure would come out behind it.)
TEST_P(ProbeThroughProxy, APortalThatTheProxyReachesLateIsNeverRankedFirst) {
    const ProbeProxy& p = GetParam();
    const std::string late = "10.0.0.1:9000";
    testsupport::ScriptedProxy proxy({byTarget(p,
                                               [&](const std::string& target) {
                                                   ProxyScript s;
                                                   if (target == late)
                                                       s.push_back(testsupport::pause(300));
                                                   s.push_back(sendBytes(p.grant));
                                                   s.push_back(testsupport::hold());
                                                   return s;
                                               })},
                                     1, 0, plat::Family::V4, /*concurrent=*/true);
    ASSERT_TRUE(proxy.ok());
    const int floor = testsupport::settledThreadCount();
    std::string figures;
    for (int run = 0; run < 5; ++run) {
        std::vector<zmq::PortalSpeed> list = {speedOf("10.0.0.1", 9000), speedOf("10.0.0.2", 9000),
                                              speedOf("10.0.0.3", 9000), speedOf("10.0.0.4", 9000)};
        zmq::probeSpeeds(proxyFor(p, proxy), list, 1000);
        for (const zmq::PortalSpeed& s : list) figures += std::to_string(s.speed) + " ";
        figures += "| ";
        zmq::orderBySpeed(list);
        EXPECT_NE(std::string(list[0].addr) + ":" + std::to_string(list[0].port), late) << figures;
        testsupport::threadCountDownTo(floor, 5000);  // the run's workers are done
    }
    std::printf("%s: figures of 10.0.0.1 (300 ms late) to 10.0.0.4, five runs: %s\n", p.name,
                figures.c_str());
    RecordProperty("figures", figures);
}

// The first portal silent behind the proxy, the second reached at once:
// the second gets its own figure, not 10000, comes first, and a query then
// reaches it.
TEST_P(ProbeThroughProxy, ASilentPortalBehindTheProxyCostsTheOthersNothing) {
    const ProbeProxy& p = GetParam();
    testsupport::ScopedWorkDir dir;
    testsupport::PeerScript script;
    script.answers = {"A|9000|801|x|Y|0|||||||||||1|127.0.0.1:7708,a:1,1#10#0.5,1,|||100,0.2|"};
    testsupport::ScriptedPeer portal(script);
    ASSERT_TRUE(portal.ok());
    const std::string live = "127.0.0.1:" + std::to_string(portal.port());
    testsupport::ScriptedProxy proxy(
        {byTarget(p,
                  [&](const std::string& target) {
                      if (target != live) return ProxyScript{testsupport::hold()};
                      return ProxyScript{sendBytes(p.grant), testsupport::relay(portal.port())};
                  })},
        1, 0, plat::Family::V4, /*concurrent=*/true);
    ASSERT_TRUE(proxy.ok());
    const int floor = testsupport::settledThreadCount();
    const PortalAddrs portals =
        testsupport::portalList({{"10.0.0.1", 9000}, {"127.0.0.1", portal.port()}});
    const ProxyInfo info = proxyFor(p, proxy);
    testsupport::writeFile("801", "01");
    // A few start-ups: which worker presents first is the scheduler's choice.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(QURO_InitInstance(&info, &portals, 'A', 1), 0);
        const std::vector<std::string> lines = testsupport::logMessages();
        const std::string first = "PortalAddrs.addr[0]..." + live + ", speed:";
        const auto ranked = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.rfind(first, 0) == 0;
        });
        EXPECT_NE(ranked, lines.end()) << "the reached portal is not ranked first";
        if (ranked != lines.end()) {
            EXPECT_EQ(ranked->find("speed:10000"), std::string::npos) << *ranked;
        }
        SwitchList list{};
        EXPECT_EQ(QURO_GetSwitchList("801", 2, &list, 1000, 0, 0, 0), 0);
        EXPECT_EQ(list.number, 1);
        QURO_ExitInstance();
        testsupport::threadCountDownTo(floor, 5000);  // the silent portal's worker has ended
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ProbeThroughProxy, ::testing::ValuesIn(kProbeProxies),
                         [](const ::testing::TestParamInfo<ProbeProxy>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
