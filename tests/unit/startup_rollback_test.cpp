// A start-up through QURO_InitInstance that runs out of memory after the
// socket layer has started: each allocation of the start-up's thread is
// made to fail in turn. Every such failure gives 0x1001 with the context as
// it was, the socket layer and the encoding library released again, and
// the library not started: the next exported calls answer 0x1018 and the
// next QURO_InitInstance runs a whole start-up. A failure the start-up
// absorbs (a probe worker that cannot be started) gives a complete start-up
// instead. The exported functions are linked in here (zmquro_exports).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "state/context.h"
#include "startup/lifecycle.h"
#include "log/run_log.h"
#include "platform/platform.h"
#include "support/closed_port.h"
#include "support/scripted_peer.h"
#include "support/workdir.h"
#include "zmquro.h"

// ThreadSanitizer's runtime defines every operator new itself, with no room
// for a program's own; there the test skips.
#if defined(__SANITIZE_THREAD__)
#define REPLACES_NEW 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define REPLACES_NEW 0
#endif
#endif
#ifndef REPLACES_NEW
#define REPLACES_NEW 1
#endif

// The whole program's allocation, so that the library's own news are seen:
// while t_failIn is N >= 0 on a thread, that thread's allocation number N
// (from 0) fails, once. Other threads are never failed. Every form of new
// and delete is replaced, all on malloc and free, so that a sanitizer sees
// matching pairs whichever form the standard library picks.
namespace {
thread_local long t_failIn = -1;
}  // namespace

#if REPLACES_NEW
namespace {

void* allocate(std::size_t n) noexcept {
    if (t_failIn >= 0 && t_failIn-- == 0) return nullptr;
    return std::malloc(n != 0 ? n : 1);
}

void* allocateOrThrow(std::size_t n) {
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return allocateOrThrow(n); }
void* operator new[](std::size_t n) { return allocateOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif

namespace {

// The four calls a start-up must balance, counted on their way through:
// the socket layer's through a socket table of the test's (every other
// socket call the operating system's), the encoding library's through the
// start-up's codec table.
struct Counts {
    int netStartup = 0, netCleanup = 0, codecInit = 0, codecCleanup = 0;
};
Counts g_counts;
zmq::CodecCalls g_real;

int countNetStartup() {
    ++g_counts.netStartup;
    return plat::osSocketCalls().netStartup();
}
void countNetCleanup() {
    ++g_counts.netCleanup;
    plat::osSocketCalls().netCleanup();
}
unsigned char countCodecInit() {
    ++g_counts.codecInit;
    return g_real.codecInit();
}
std::int32_t countCodecCleanup() {
    ++g_counts.codecCleanup;
    return g_real.codecCleanup();
}

int failNetStartup() {
    ++g_counts.netStartup;
    return 1;
}

// The operating system's socket table with the start-up counted or made to
// fail: built once and never changed, since library threads may still call
// through a table after the test has put the operating system's back.
plat::SocketCalls withStartup(int (*startup)()) {
    plat::SocketCalls t = plat::osSocketCalls();
    t.netStartup = startup;
    t.netCleanup = countNetCleanup;
    return t;
}
const plat::SocketCalls kCountedSockets = withStartup(countNetStartup);
const plat::SocketCalls kFailingSockets = withStartup(failNetStartup);

// What a failed start-up must leave as it found it.
struct ContextState {
    std::map<std::string, unsigned char> portalKinds;
    std::string proxyInfo, portalAddrs;
    char ProducerID;

    explicit ContextState(const zmq::PortalContext& ctx)
        : portalKinds(ctx.portalKinds),
          proxyInfo(reinterpret_cast<const char*>(&ctx.proxyInfo), sizeof(ctx.proxyInfo)),
          portalAddrs(reinterpret_cast<const char*>(&ctx.portalAddrs), sizeof(ctx.portalAddrs)),
          ProducerID(ctx.ProducerID) {}
    bool operator==(const ContextState& o) const {
        return portalKinds == o.portalKinds && proxyInfo == o.proxyInfo &&
               portalAddrs == o.portalAddrs && ProducerID == o.ProducerID;
    }
};

// After a start-up that failed, the library is not started.
void expectNotStarted() {
    SwitchList rec{};
    EXPECT_EQ(QURO_GetSwitchList("801", 2, &rec, 1000, 0, 0, 0), QURO_ERR_NOT_STARTED);
    EXPECT_EQ(QURO_RestoralContext("801"), QURO_ERR_NOT_STARTED);
}

// The socket layer does not start (every build, the sanitizers' included).
TEST(StartUpRollback, FailedSocketLayerLeavesTheLibraryNotStarted) {
    testsupport::ScopedWorkDir dir;
    zmq::CodecCalls& calls = zmq::codecCalls();
    g_real = calls;
    calls = {countCodecInit, countCodecCleanup};
    plat::useSocketCalls(&kFailingSockets);
    g_counts = Counts{};
    ProxyInfo proxy{};
    PortalAddrs portals{};
    EXPECT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), QURO_ERR_WSASTARTUP);
    expectNotStarted();
    plat::useSocketCalls(&kCountedSockets);
    EXPECT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), 0);
    EXPECT_EQ(g_counts.netStartup, 2);  // the second call started again
    EXPECT_EQ(g_counts.codecInit, 1);
    QURO_ExitInstance();
    EXPECT_EQ(g_counts.netCleanup, 1);
    plat::useSocketCalls(nullptr);
    calls = g_real;
}

// A shutdown while the library is not started releases nothing, writes
// nothing and closes nothing: after a start-up that failed (whose run log
// stays open, with its lines), and a second time.
TEST(StartUpRollback, ShutdownWithoutStartUpReleasesWritesAndClosesNothing) {
    testsupport::ScopedWorkDir dir;
    zmq::CodecCalls& calls = zmq::codecCalls();
    g_real = calls;
    calls = {countCodecInit, countCodecCleanup};
    plat::useSocketCalls(&kFailingSockets);
    ProxyInfo proxy{};
    PortalAddrs portals{};
    ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), QURO_ERR_WSASTARTUP);
    const std::string lines = testsupport::readFile("zmqurolog.txt");
    ASSERT_TRUE(zmq::runLog().isOn());
    g_counts = Counts{};
    QURO_ExitInstance();
    QURO_ExitInstance();
    EXPECT_EQ(g_counts.netCleanup, 0);
    EXPECT_EQ(g_counts.codecCleanup, 0);
    EXPECT_EQ(testsupport::readFile("zmqurolog.txt"), lines);
    EXPECT_TRUE(zmq::runLog().isOn()) << "the failed start-up's run log was closed";
    plat::useSocketCalls(nullptr);
    calls = g_real;
    zmq::runLog().closeLog();
}

TEST(StartUpRollback, EveryAllocationFailureLeavesTheContextAsItWas) {
    if (!REPLACES_NEW) GTEST_SKIP() << "the sanitizer's runtime owns operator new here";
    testsupport::ScopedWorkDir dir;
    zmq::CodecCalls& calls = zmq::codecCalls();
    g_real = calls;
    calls = {countCodecInit, countCodecCleanup};
    plat::useSocketCalls(&kCountedSockets);

    // The context as an earlier start-up left it.
    zmq::PortalContext& ctx = zmq::portalContext();
    ctx.portalKinds["10.9.9.9,1"] = 1;
    ctx.ProducerID = 'Z';
    std::memset(&ctx.proxyInfo, 0x21, sizeof(ctx.proxyInfo));
    std::memset(&ctx.portalAddrs, 0x22, sizeof(ctx.portalAddrs));

    // Three portals, one an IPv6 literal with a key too long to be held
    // inside its string, so that the probe runs and portalKinds grows; all
    // refuse at once.
    ProxyInfo proxy{};
    PortalAddrs portals{};
    portals.number = 3;
    const char* addrs[] = {"127.0.0.1", "0000:0000:0000:0000:0000:0000:0000:0001", "127.0.0.1"};
    for (int i = 0; i < 3; ++i) {
        std::strcpy(portals.entry[i].addr, addrs[i]);
        portals.entry[i].port = testsupport::closedPort();
    }

    int failed = 0, absorbed = 0;
    long n = 0;
    for (;; ++n) {
        SCOPED_TRACE(n);
        const ContextState before(ctx);
        g_counts = Counts{};
        t_failIn = n;
        // The run log on: its texts allocate too.
        const std::int32_t r = QURO_InitInstance(&proxy, &portals, 'A', 1);
        const bool hit = t_failIn < 0;
        t_failIn = -1;
        if (r == QURO_ERR_WSASTARTUP) {
            ++failed;
            EXPECT_TRUE(hit);
            EXPECT_TRUE(ContextState(ctx) == before);
            EXPECT_EQ(g_counts.netCleanup, g_counts.netStartup);
            EXPECT_EQ(g_counts.codecCleanup, g_counts.codecInit);
            EXPECT_EQ(g_counts.codecInit, 1);
            expectNotStarted();
            continue;
        }
        ASSERT_EQ(r, 0);
        EXPECT_EQ(g_counts.netStartup, 1);  // a whole start-up ran
        EXPECT_EQ(ctx.ProducerID, 'A');
        EXPECT_EQ(ctx.portalKinds.size(), 4u);  // the old key and three new ones
        QURO_ExitInstance();
        EXPECT_EQ(g_counts.netCleanup, 1);
        EXPECT_EQ(g_counts.codecCleanup, 1);
        // Back to the old context for the next round.
        ctx.portalKinds = {{"10.9.9.9,1", 1}};
        ctx.ProducerID = 'Z';
        std::memset(&ctx.proxyInfo, 0x21, sizeof(ctx.proxyInfo));
        std::memset(&ctx.portalAddrs, 0x22, sizeof(ctx.portalAddrs));
        if (!hit) break;  // every allocation of a start-up has been failed once
        ++absorbed;
    }
    plat::useSocketCalls(nullptr);
    calls = g_real;
    // The map, its keys, the probe's state and the log's texts allocate.
    EXPECT_GE(failed, 5);
    RecordProperty("allocations", static_cast<int>(n));
    RecordProperty("absorbed", absorbed);
}

}  // namespace
