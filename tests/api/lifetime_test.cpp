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
#include <vector>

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
using testsupport::countDownTo;
using testsupport::holdsFileNamed;
using testsupport::openFileCount;
using testsupport::openHandleCount;

const char kLog[] = "zmqurolog.txt";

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

// A working directory with customer 801's centre-code file, a portal that
// lists one gateway for every request, listed `times` times, and a cycle
// of start-up, query and shutdown on it.
class Cycles {
public:
    explicit Cycles(int times) : portal_(listingPortal()) {
        testsupport::writeFile("801", "01");
        std::vector<testsupport::PortalEntry> entries(
            static_cast<std::size_t>(times), testsupport::PortalEntry{"127.0.0.1", portal_.port()});
        portals_ = testsupport::portalList(entries);
    }
    bool ok() const { return portal_.ok(); }

    // With the run log on or off; the log is held open while started and
    // closed by the shutdown.
    void cycle(char writeLog) {
        ASSERT_EQ(QURO_InitInstance(&proxy_, &portals_, 'A', writeLog), 0);
        if (canTellOpenFiles()) {
            EXPECT_EQ(holdsFileNamed(kLog), writeLog != 0) << "the run log while started";
        }
        EXPECT_EQ(QURO_GetSwitchList("801", 2, &list_, 1000, 0, 0, 0), 0);
        QURO_ExitInstance();
        if (canTellOpenFiles()) {
            EXPECT_FALSE(holdsFileNamed(kLog)) << "the run log after shutdown";
        }
    }

private:
    static testsupport::PeerScript listingPortal() {
        testsupport::PeerScript script;
        script.answers = {"A|9000|801|x|Y|0|||||||||||1|127.0.0.1:7708,a:1,1#10#0.5,1,|||100,0.2|"};
        return script;
    }

    testsupport::ScopedWorkDir dir_;
    testsupport::ScriptedPeer portal_;
    PortalAddrs portals_;
    ProxyInfo proxy_ = testsupport::noProxy();
    SwitchList list_;
};

TEST(Lifetime, StartUpQueryAndShutdownCyclesLeaveNothingBehind) {
    if (openHandleCount() < 0) GTEST_SKIP() << "no count of descriptors or handles here";
    // The same portal twice: the speed probe starts two workers and a reaper.
    Cycles cycles(2);
    ASSERT_TRUE(cycles.ok());
    const int floor = testsupport::settledThreadCount();
    // One cycle first: what a runtime starts once (Wine's helpers, the
    // first socket's) is there before counting.
    cycles.cycle(1);
    const Held before = heldNow(floor);
    for (int i = 0; i < 12; ++i) cycles.cycle(i % 3 == 2 ? 0 : 1);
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
    Cycles cycles(1);
    ASSERT_TRUE(cycles.ok());
    const int floor = testsupport::settledThreadCount();
    const plat::SockAddr warmUp = testsupport::loopbackAddr(plat::Family::V4, 60901);
    plat::Socket hold = plat::sockListen(warmUp, 8);
    if (hold == plat::kInvalidSocket) {
        GTEST_SKIP() << "port 60901 is taken here (another program, or TIME_WAIT): the warm-up "
                        "would not accept";
    }
    cycles.cycle(1);
    plat::sockClose(hold);  // free now: the next warm-up listens and accepts
    const Held before = heldNow(floor);
    cycles.cycle(1);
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
