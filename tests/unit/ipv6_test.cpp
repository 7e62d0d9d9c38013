// Address tests and the loopback warm-up.
#include "instance/ipv6.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/blackhole.h"
#include "support/scripted_peer.h"

namespace {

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

TEST(WarmUp, ListenerTakesItsOwnConnectionAndEnds) {
    testsupport::ensureNet();
    const int before = testsupport::processThreadCount();
    auto t0 = std::chrono::steady_clock::now();
    zmq::loopbackWarmUp();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    if (before < 0) return;
    int after = testsupport::processThreadCount();
    for (int i = 0; i < 30 && after > before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        after = testsupport::processThreadCount();
    }
    EXPECT_LE(after, before);
}

TEST(WarmUp, PortTakenByAnotherProgramIsHarmless) {
    testsupport::ensureNet();
    plat::SockAddr a;
    a.bytes[0] = 127;
    a.bytes[3] = 1;
    a.port = 60901;
    plat::Socket other = plat::sockListen(a, 5);
    if (other == plat::kInvalidSocket) GTEST_SKIP() << "port 60901 busy";
    auto t0 = std::chrono::steady_clock::now();
    zmq::loopbackWarmUp();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    // The self-connection went to the other program, which sees no byte.
    plat::Socket c = plat::sockAccept(other, 1000);
    ASSERT_NE(c, plat::kInvalidSocket);
    plat::sockSetTimeouts(c, 500);
    char b;
    EXPECT_EQ(plat::sockRecv(c, &b, 1), 0);
    plat::sockClose(c);
    plat::sockClose(other);
}

}  // namespace
