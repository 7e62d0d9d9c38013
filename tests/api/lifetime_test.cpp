// What the library holds over its lifetime, counted through the exported
// calls: start-up, query and shutdown cycles leave no descriptor (on
// Windows: handle), thread or open file behind; each shutdown closes the run
// log; and a shutdown without a start-up, or a second one, leaves the
// process as it found it: no thread, handle or file of it changed, the
// caller's own socket layer still started (on Windows a shutdown's
// WSACleanup without its WSAStartup would stop it under the caller).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/platform.h"
#include "support/loopback_server.h"
#include "support/records.h"
#include "support/resources.h"
#include "support/scripted_peer.h"
#include "support/threads.h"
#include "support/workdir.h"
#include "zmquro.h"

namespace {

using testsupport::canTellOpenFiles;
using testsupport::holdsFileNamed;
using testsupport::openFileCount;
using testsupport::openHandleCount;

const char kLog[] = "zmqurolog.txt";

// A count once it has come down to `target` (a library thread on its way
// out still holds its socket for a moment), or as it is after `ms`.
int countDownTo(const std::function<int()>& count, int target, int ms) {
    int n = count();
    for (int waited = 0; n > target && waited < ms; waited += 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        n = count();
    }
    return n;
}

struct Held {
    int threads, handles, files;
};

// What the process holds once the library's own threads have ended.
Held heldNow(int threadFloor) {
    const int threads = testsupport::settledThreadCount(threadFloor);
    return {threads, openHandleCount(), openFileCount()};
}

void expectBackTo(const Held& before, const char* when) {
    if (before.threads >= 0) {
        EXPECT_LE(testsupport::threadCountDownTo(before.threads, 5000), before.threads)
            << "threads " << when;
    }
    if (before.handles >= 0) {
        EXPECT_EQ(countDownTo(openHandleCount, before.handles, 3000), before.handles)
            << "descriptors or handles " << when;
    }
    if (before.files >= 0) {
        EXPECT_EQ(countDownTo(openFileCount, before.files, 3000), before.files)
            << "open files " << when;
    }
}

// A portal that lists one gateway for every request.
testsupport::PeerScript listingPortal() {
    testsupport::PeerScript script;
    script.answers = {"A|9000|801|x|Y|0|||||||||||1|127.0.0.1:7708,a:1,1#10#0.5,1,|||100,0.2|"};
    return script;
}

TEST(Lifetime, StartUpQueryAndShutdownCyclesLeaveNothingBehind) {
    if (openHandleCount() < 0) GTEST_SKIP() << "no count of descriptors or handles here";
    testsupport::ScopedWorkDir dir;
    testsupport::writeFile("801", "01");
    testsupport::ScriptedPeer portal(listingPortal());
    ASSERT_TRUE(portal.ok());
    // The same portal twice: the speed probe starts two workers and a reaper.
    PortalAddrs portals =
        testsupport::portalList({{"127.0.0.1", portal.port()}, {"127.0.0.1", portal.port()}});
    ProxyInfo proxy = testsupport::noProxy();
    SwitchList list;
    const int floor = testsupport::settledThreadCount();
    const auto cycle = [&](char writeLog) {
        ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', writeLog), 0);
        if (canTellOpenFiles()) {
            EXPECT_EQ(holdsFileNamed(kLog), writeLog != 0) << "the run log while started";
        }
        EXPECT_EQ(QURO_GetSwitchList("801", 2, &list, 1000, 0, 0, 0), 0);
        QURO_ExitInstance();
        if (canTellOpenFiles()) {
            EXPECT_FALSE(holdsFileNamed(kLog)) << "the run log after shutdown";
        }
    };
    // One cycle first: what a runtime starts once (Wine's helpers, the
    // first socket's) is there before counting.
    cycle(1);
    const Held before = heldNow(floor);
    for (int i = 0; i < 12; ++i) cycle(i % 3 == 2 ? 0 : 1);
    expectBackTo(before, "after 12 cycles of start-up, query and shutdown");
}

// The warm-up's listener accepts only where port 60901 is free, which after
// a warm-up it is not for a minute (TIME_WAIT): so the cycle that is
// counted must be the first of a loopback of its own (the test runs in a
// network namespace of its own on Linux, tests/CMakeLists.txt). A cycle
// first, while this test holds the port itself, starts what a runtime
// starts once; then the port is let go and the counted cycle's warm-up
// listens, accepts and must close both.
TEST(Lifetime, TheWarmUpsOwnConnectionLeavesNothingBehind) {
    if (openHandleCount() < 0) GTEST_SKIP() << "no count of descriptors or handles here";
    testsupport::ScopedWorkDir dir;
    testsupport::writeFile("801", "01");
    testsupport::ScriptedPeer portal(listingPortal());
    ASSERT_TRUE(portal.ok());
    PortalAddrs portals = testsupport::portalList({{"127.0.0.1", portal.port()}});
    ProxyInfo proxy = testsupport::noProxy();
    SwitchList list;
    const auto cycle = [&] {
        ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), 0);
        EXPECT_EQ(QURO_GetSwitchList("801", 2, &list, 1000, 0, 0, 0), 0);
        QURO_ExitInstance();
    };
    const int floor = testsupport::settledThreadCount();
    const plat::SockAddr warmUp = testsupport::loopbackAddr(plat::Family::V4, 60901);
    plat::Socket hold = plat::sockListen(warmUp, 8);
    if (hold == plat::kInvalidSocket) {
        GTEST_SKIP() << "port 60901 is taken here (another program, or TIME_WAIT): the warm-up "
                        "would not accept";
    }
    cycle();
    plat::sockClose(hold);  // free now: the next warm-up listens and accepts
    const Held before = heldNow(floor);
    cycle();
    expectBackTo(before, "after a start-up whose warm-up accepted its own connection");
}

TEST(Lifetime, ShutdownWithoutStartUpLeavesTheProcessAsItWas) {
    testsupport::ScopedWorkDir dir;
    QURO_ExitInstance();  // whatever ran before: not started from here on
    // The caller's own socket layer, and files of a terminal's folder, an
    // earlier run log among them.
    ASSERT_EQ(plat::netStartup(), 0);
    testsupport::writeLibraryDecoys();
    testsupport::writeFile(kLog, "an earlier run's log\n");
    const auto files = testsupport::directorySnapshot();
    const Held before = heldNow(testsupport::kNoFloor);

    QURO_ExitInstance();
    QURO_ExitInstance();

    expectBackTo(before, "after two shutdowns without a start-up");
    EXPECT_EQ(testsupport::directorySnapshot(), files);
    SwitchList list;
    EXPECT_EQ(QURO_GetSwitchList("801", 2, &list, 1000, 0, 0, 0), QURO_ERR_NOT_STARTED);
    const plat::Socket s = plat::sockOpen(plat::Family::V4);
    EXPECT_NE(s, plat::kInvalidSocket) << "the caller's socket layer was stopped";
    if (s != plat::kInvalidSocket) plat::sockClose(s);
    plat::netCleanup();
}

}  // namespace
