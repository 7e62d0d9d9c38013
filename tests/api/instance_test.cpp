// Start-up and shutdown through the exported calls: the speed probe's order
// and bound, the start-up's log, odd portal counts, repeated cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "support/blackhole.h"
#include "log/messages.h"
#include "support/clock.h"
#include "support/closed_port.h"
#include "support/records.h"
#include "support/scripted_peer.h"
#include "support/threads.h"
#include "support/workdir.h"
#include "zmquro.h"

namespace {

using testsupport::Blackhole;
using testsupport::closedPort;
using testsupport::logMessages;
using testsupport::msSince;
using testsupport::portalList;
using testsupport::ScopedWorkDir;

ProxyInfo noProxy() {
    ProxyInfo p;
    std::memset(&p, 0, sizeof(p));
    std::strcpy(p.proxyUserName, "trader");
    std::strcpy(p.proxyPassword, "s3cret-pw");
    return p;
}

// The start-up's own lines, without those the probe workers write.
std::vector<std::string> startUpLines() {
    std::vector<std::string> out;
    for (const std::string& l : logMessages()) {
        if (l.rfind("connect_normal", 0) != 0) out.push_back(l);
    }
    return out;
}

class Instance : public ::testing::Test {
protected:
    void TearDown() override { QURO_ExitInstance(); }
    ScopedWorkDir dir_;
};

TEST_F(Instance, BlackholedPortalGoesLastWithin500msAndTheLogIsInOrder) {
    testsupport::ScriptedPeer peer{testsupport::PeerScript{}};
    Blackhole hole;
    const int refused = closedPort();
    PortalAddrs portals = portalList(
        {{"127.0.0.1", hole.port()}, {"127.0.0.1", peer.port()}, {"127.0.0.1", refused}});
    ProxyInfo proxy = noProxy();
    const std::string bh = std::to_string(hole.port());
    // The quick portals' workers must post within the probe's 500 ms; on a
    // host too loaded to start a thread and make a loopback connection in
    // half a second they get 10000 like the blackhole and, ties keeping the
    // caller's order, stand behind it. Only then is the start-up repeated
    // (three times at most); every start-up must keep the bound and give
    // the blackhole 10000.
    std::vector<std::string> lines;
    bool measured = false;
    for (int run = 0; run < 3 && !measured; ++run) {
        QURO_ExitInstance();
        auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), 0);
        EXPECT_LT(msSince(t0), 2000);  // the probe waits at most 500 ms
        lines = startUpLines();
        ASSERT_GE(lines.size(), 13u);
        int slow = 0;
        bool holeSlow = false;
        for (const std::string& l : lines) {
            if (l.rfind("PortalAddrs.addr[", 0) != 0 ||
                l.find(", speed:10000,") == std::string::npos) {
                continue;
            }
            ++slow;
            holeSlow = holeSlow || l.find("127.0.0.1:" + bh + ",") != std::string::npos;
        }
        EXPECT_TRUE(holeSlow);
        measured = slow == 1;
    }
    ASSERT_TRUE(measured) << "no start-up measured the quick portals within the wait";
    std::vector<std::string> expectHead = {zmq::logText(zmq::LogId::InitBegin),
                                           zmq::logText(zmq::LogId::NetStartupDone),
                                           zmq::logText(zmq::LogId::CodecInitDone),
                                           "ProxyInfo.type...0",
                                           "ProxyInfo.proxyAddress...:0",
                                           "ProxyInfo.proxyUserName...trader",
                                           "PortalAddrs.number...3"};
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7), expectHead);
    // The two quick portals come first (in the order of their figures; the
    // tie rule is checked without a network in the probe's unit test), and
    // the blackholed one is last with 10000.
    const std::string quick[] = {"127.0.0.1:" + std::to_string(peer.port()) + ", speed:",
                                 "127.0.0.1:" + std::to_string(refused) + ", speed:"};
    EXPECT_TRUE(lines[7].find(quick[0]) != std::string::npos ||
                lines[7].find(quick[1]) != std::string::npos)
        << lines[7];
    EXPECT_TRUE(lines[8].find(quick[0]) != std::string::npos ||
                lines[8].find(quick[1]) != std::string::npos)
        << lines[8];
    EXPECT_EQ(lines[7].rfind("PortalAddrs.addr[0]...", 0), 0u);
    EXPECT_EQ(lines[8].rfind("PortalAddrs.addr[1]...", 0), 0u);
    EXPECT_EQ(lines[9], "PortalAddrs.addr[2]...127.0.0.1:" + bh + ", speed:10000, 0");
    EXPECT_EQ(lines[10], "ProducerID...A");
    EXPECT_EQ(lines[11], "InitInstance() ... ... finish");
    EXPECT_EQ(lines[12], "");
    for (const std::string& l : logMessages()) {
        EXPECT_EQ(l.find("s3cret"), std::string::npos) << l;
    }
}

// The one test that needs the warm-up's own port: it holds 60901 as another
// program would (CTest runs it under the resource lock "port-60901", on
// Linux in a network namespace of its own where one can be made). Every
// start-up of every test process on the machine uses the port and leaves it
// in TIME_WAIT for a minute, so among them it often cannot be bound; the
// test then skips.
TEST_F(Instance, StartUpWhileAnotherProgramHoldsPort60901) {
    testsupport::ensureNet();
    plat::SockAddr a;
    a.bytes[0] = 127;
    a.bytes[3] = 1;
    a.port = 60901;
    plat::Socket other = plat::sockListen(a, 16);
    if (other == plat::kInvalidSocket) {
        GTEST_SKIP() << "port 60901 cannot be bound (taken, or in TIME_WAIT after another "
                        "start-up's warm-up)";
    }
    const int before = testsupport::settledThreadCount();
    PortalAddrs portals = portalList({});
    ProxyInfo proxy = noProxy();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), 0);
    EXPECT_LT(msSince(t0), 3000);  // the warm-up's connect is bounded by 1 s
    // The start-up's connection arrives (other processes' start-ups may
    // connect too); none carries a byte.
    EXPECT_EQ(testsupport::acceptAndReadOnce(other, 2000), 0);
    plat::sockClose(other);
    // No listener of the start-up's own is left waiting for a connection.
    if (before >= 0) {
        EXPECT_LE(testsupport::threadCountDownTo(before, 2000), before);
    }
}

TEST_F(Instance, PortalCountsOutsideTheRecord) {
    struct Case {
        int number;
        int addrLines;
    } cases[] = {{0, 0}, {-3, 0}, {1, 1}, {20, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        PortalAddrs portals;
        std::memset(&portals, 0, sizeof(portals));
        for (int i = 0; i < QURO_MAX_ADDRS; ++i) {
            std::strcpy(portals.entry[i].addr, "127.0.0.1");
            portals.entry[i].port = 1;  // nothing listens on port 1
        }
        portals.number = c.number;
        ProxyInfo proxy = noProxy();
        ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'B', 1), 0);
        std::vector<std::string> lines = startUpLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "PortalAddrs.number..." + std::to_string(c.number)),
                  lines.end());
        int addrLines = static_cast<int>(std::count_if(lines.begin(), lines.end(), [](auto& l) {
            return l.rfind("PortalAddrs.addr[", 0) == 0;
        }));
        EXPECT_EQ(addrLines, c.addrLines);
        if (c.number == 1) {
            EXPECT_NE(std::find(lines.begin(), lines.end(),
                                "PortalAddrs.addr[0]...127.0.0.1:1, speed:0, 0"),
                      lines.end());
        }
        QURO_ExitInstance();
    }
}

TEST_F(Instance, AddressKindsAndUnterminatedTexts) {
    PortalAddrs portals = portalList({{"127.0.0.2", 1}, {"fd00::2", 9000}, {"portal-a", 9000}});
    std::memset(portals.entry[3].addr, 'x', sizeof(portals.entry[3].addr));  // no NUL at all
    portals.entry[3].port = 1;
    portals.number = 4;
    ProxyInfo proxy = noProxy();
    ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 0, 1), 0);
    std::vector<std::string> lines = startUpLines();
    auto kindOf = [&](const std::string& addrPort) {
        for (const std::string& l : lines) {
            if (l.find("..." + addrPort + ", speed:") != std::string::npos) return l.back();
        }
        return '?';
    };
    EXPECT_EQ(kindOf("127.0.0.2:1"), '0');
    EXPECT_EQ(kindOf("fd00::2:9000"), '1');
    EXPECT_EQ(kindOf("portal-a:9000"), '0');
    EXPECT_EQ(kindOf(std::string(67, 'x') + ":1"), '0');
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ProducerID..."), lines.end());
}

TEST_F(Instance, SecondStartWhileStartedChangesNothing) {
    testsupport::PeerScript script;
    script.answers = {"A|9000|801|x|Y|0|||||||||||1|127.0.0.1:7708,a:1,1#10#0.5,1,|||100,0.2|"};
    testsupport::ScriptedPeer portal(script);
    ASSERT_TRUE(portal.ok());
    PortalAddrs portals = portalList({{"127.0.0.1", portal.port()}});
    ProxyInfo proxy = noProxy();
    ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), 0);
    const std::vector<std::string> before = logMessages();
    // Another producer, no run log and another portal: none of it is taken.
    PortalAddrs other = portalList({{"127.0.0.1", static_cast<int>(closedPort())}});
    EXPECT_EQ(QURO_InitInstance(&proxy, &other, 'B', 0), 0);
    EXPECT_EQ(logMessages(), before);
    testsupport::writeFile("801", "01");
    SwitchList list{};
    EXPECT_EQ(QURO_GetSwitchList("801", 2, &list, 1000, 0, 0, 0), 0);
    const std::vector<std::string> asked = portal.received();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("|01|A|"), std::string::npos) << asked[0];
    QURO_ExitInstance();
    std::vector<std::string> lines = logMessages();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
              (std::vector<std::string>{zmq::logText(zmq::LogId::NetCleanupDone),
                                        zmq::logText(zmq::LogId::CodecCleanupDone),
                                        "ExitInstance ... ... finish", ""}));
}

TEST_F(Instance, RestartWhileLateWorkersStillRun) {
    // Workers for the blackholed portals outlive each start-up and its
    // shutdown; a new start-up must not be disturbed by them.
    Blackhole a, b;
    const int floor = testsupport::settledThreadCount();
    PortalAddrs portals = portalList({{"127.0.0.1", a.port()}, {"127.0.0.1", b.port()}});
    ProxyInfo proxy = noProxy();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), 0);
        QURO_ExitInstance();
    }
    ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), 0);
    std::vector<std::string> lines = startUpLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "PortalAddrs.addr[1]...127.0.0.1:" + std::to_string(b.port()) +
                            ", speed:10000, 0"),
              lines.end());
    QURO_ExitInstance();
    // Let the late workers (1-second probe time-out) finish before the
    // blackholes go away.
    testsupport::threadCountDownTo(floor, 5000);
}

TEST_F(Instance, ManyCyclesLeaveNoThreadsBehind) {
    const int refusedA = closedPort(), refusedB = closedPort();
    PortalAddrs portals = portalList({{"127.0.0.1", refusedA}, {"127.0.0.1", refusedB}});
    ProxyInfo proxy = noProxy();
    // One cycle first, so that threads a runtime starts once (Wine's
    // helpers) are already there when counting; its own threads (the
    // warm-up's listener, the probe's workers and reaper) are waited for.
    const int floor = testsupport::settledThreadCount();
    ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 0), 0);
    QURO_ExitInstance();
    const int before = testsupport::settledThreadCount(floor);
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 0), 0);
        QURO_ExitInstance();
    }
    if (before < 0) GTEST_SKIP() << "thread count not available";
    EXPECT_LE(testsupport::threadCountDownTo(before, 5000), before);
}

}  // namespace
