// The loopback warm-up: its listener takes its own connection and ends, and
// a port another program holds does it no harm.
#include "startup/warm_up.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "platform/platform.h"
#include "support/clock.h"
#include "support/loopback_server.h"
#include "support/threads.h"

namespace {

using testsupport::msSince;

// A loopback port that was free a moment ago, for a warm-up of its own (the
// start-up's port 60901 is shared by every start-up of every process).
std::uint16_t freePort() {
    plat::SockAddr a;
    a.bytes[0] = 127;
    a.bytes[3] = 1;
    plat::Socket s = plat::sockListen(a, 1);
    plat::sockLocalAddr(s, &a);
    plat::sockClose(s);
    return a.port;
}

TEST(WarmUp, ListenerTakesItsOwnConnectionAndEnds) {
    testsupport::ensureNet();
    const int before = testsupport::settledThreadCount();
    const std::uint16_t port = freePort();
    const auto t0 = std::chrono::steady_clock::now();
    const zmq::WarmUpOutcome out = zmq::loopbackWarmUp(port);
    EXPECT_LT(msSince(t0), 3000);  // its connect is bounded by 1 s
    if (!out.listened) GTEST_SKIP() << "port " << port << " was taken before the listener bound it";
    EXPECT_TRUE(out.connected);
    if (before < 0) GTEST_SKIP() << "thread count not available";
    // The listener ends once it has taken the connection, well before its
    // own wait for one would run out.
    const int after = testsupport::threadCountDownTo(before, zmq::kListenerWaitMs - 500);
    EXPECT_LE(after, before) << "listener still running " << msSince(t0) << " ms after the warm-up";
}

// Another program listens on the port: no listener of the warm-up starts,
// and the self-connection goes to that program, which sees no byte.
TEST(WarmUp, PortTakenByAnotherProgramIsHarmless) {
    testsupport::ensureNet();
    plat::SockAddr a;
    a.bytes[0] = 127;
    a.bytes[3] = 1;
    plat::Socket other = plat::sockListen(a, 5);
    ASSERT_NE(other, plat::kInvalidSocket);
    plat::sockLocalAddr(other, &a);
    const auto t0 = std::chrono::steady_clock::now();
    const zmq::WarmUpOutcome out = zmq::loopbackWarmUp(a.port);
    EXPECT_LT(msSince(t0), 3000);
    EXPECT_FALSE(out.listened);
    EXPECT_TRUE(out.connected);
    EXPECT_EQ(testsupport::acceptAndReadOnce(other, 1000), 0);
    plat::sockClose(other);
}

}  // namespace
