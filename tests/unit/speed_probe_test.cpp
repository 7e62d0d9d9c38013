// The speed probe without the exported calls: order, ties, duplicates and
// the bound on the wait.
#include "startup/speed_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "support/blackhole.h"
#include "support/clock.h"
#include "support/closed_port.h"
#include "support/scripted_peer.h"
#include "support/threads.h"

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

}  // namespace
