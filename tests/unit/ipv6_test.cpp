// Address tests and the loopback warm-up.
#include "startup/warm_up.h"
#include "state/ipv6.h"
#include "text/address.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/clock.h"
#include "support/threads.h"
#include "support/scripted_peer.h"

namespace {

using testsupport::msSince;

TEST(Address, KindsOfTexts) {
    testsupport::ensureNet();
    ASSERT_TRUE(zmq::loadIpv6Api());
    struct Case {
        const char* text;
        bool v4, v6, literal;
    } cases[] = {
        {"10.0.0.1", true, false, false},
        {"127.0.0.1", true, false, false},
        {"10.1", true, false, false},
        {"0x7f.1", true, false, false},
        {"255.255.255.255", false, false, false},
        {"portal-a", false, false, false},
        {"10.0.0.1:80", false, false, false},
        {"fd00::1", false, true, true},
        {"::1", false, true, true},
        {"fe80::1:900", false, true, true},
        {"a:b:c", false, true, true},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zmq::isIPv4Address(c.text), c.v4);
        EXPECT_EQ(zmq::isIPv6Address(c.text), c.v6);
        EXPECT_EQ(zmq::isIPv6Literal(c.text), c.literal);
    }
    EXPECT_FALSE(zmq::isIPv6Literal(nullptr));
    // Longer than any address field: only the first 127 bytes are looked at.
    EXPECT_FALSE(zmq::isIPv6Literal((std::string(200, 'a') + "::").c_str()));
    unsigned char bytes[16];
    EXPECT_TRUE(zmq::ipv6Bytes("::1", bytes));
    EXPECT_EQ(bytes[15], 1);
    EXPECT_FALSE(zmq::ipv6Bytes("a:b:c", bytes));
}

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
