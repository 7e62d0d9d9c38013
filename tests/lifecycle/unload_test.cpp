// Start-up and shutdown cycles while the speed probe's workers outlive
// them, then the library unloaded with late workers still running, then
// loaded again. A program of its own, since it loads the library itself
// (dynOpen / dynSymbol / dynClose): a test linked with the library could
// never unload it.
//
// Every start-up probes two portals. A late cycle pairs a blackholed portal
// (its worker waits out the probe's 1-second time-out) with one that
// accepts: the start-up returns after its 500-millisecond wait and the
// shutdown follows at once, so the worker outlives both and runs on
// through the next cycles. Every other cycle pairs a portal that accepts
// with one that refuses: both workers post within the wait, but their last
// steps and the probe's reaper still run after the start-up returns.
// Every late cycle costs the full wait, so a run has 20 of them among 1000
// cycles (about 10 s of waiting), the last cycle always among them: the
// library is unloaded while its worker is still connecting.
//
// Checks: every start-up returns 0, nothing crashes, a probe worker is
// still running when the library is unloaded, the thread count is back to
// what it was after the first cycle (runtimes start helper threads of their
// own once), and, in the sanitizer builds, no leak at exit.
//
// Windows unmaps the DLL at the unload, and the reload maps it afresh. The
// Linux library is linked to stay mapped after dlclose (a worker that
// outlives the unload still has its code), so there the reload finds the
// same image and the state a thousand cycles left: the unload itself is
// tested under Wine.
//
//   zmquro_unload_test LIBRARY
// ZMQURO_UNLOAD_CYCLES changes the number of cycles.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.h"
#include "support/blackhole.h"
#include "support/clock.h"
#include "support/closed_port.h"
#include "support/records.h"
#include "support/scripted_peer.h"
#include "support/threads.h"
#include "zmquro.h"

namespace {

using InitFn = int32_t (*)(const ProxyInfo*, const PortalAddrs*, char, char);
using ExitFn = void (*)();
using DescribeFn = void (*)(int32_t, char*, int32_t);

constexpr int kLateEvery = 50;

struct Library {
    void* module = nullptr;
    InitFn init = nullptr;
    ExitFn exit = nullptr;
    DescribeFn describe = nullptr;

    bool open(const char* path) {
        module = plat::dynOpen(path);
        if (module == nullptr) return false;
        init = reinterpret_cast<InitFn>(plat::dynSymbol(module, "QURO_InitInstance"));
        exit = reinterpret_cast<ExitFn>(plat::dynSymbol(module, "QURO_ExitInstance"));
        describe = reinterpret_cast<DescribeFn>(plat::dynSymbol(module, "QURO_GetErrorDescribe"));
        return init != nullptr && exit != nullptr && describe != nullptr;
    }
    void close() {
        plat::dynClose(module);
        *this = Library();
    }
};

int failures = 0;

void expect(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zmquro_unload_test LIBRARY\n");
        return 2;
    }
    const char* path = argv[1];
    int cycles = 1000;
    if (const char* env = std::getenv("ZMQURO_UNLOAD_CYCLES")) cycles = std::atoi(env);
    if (cycles < 1) cycles = 1;

    // The run log goes into a directory of its own.
    std::error_code ec;
    const std::filesystem::path work =
        std::filesystem::temp_directory_path(ec) /
        ("zmquro-unload-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(work, ec);
    std::filesystem::current_path(work, ec);

    testsupport::ScriptedPeer accepting{testsupport::PeerScript{}};
    testsupport::Blackhole hole;
    const int refused = testsupport::closedPort();
    const PortalAddrs fast = testsupport::loopbackPortals({accepting.port(), refused});
    const PortalAddrs late = testsupport::loopbackPortals({hole.port(), accepting.port()});
    ProxyInfo proxy;
    std::memset(&proxy, 0, sizeof(proxy));

    const int floor = testsupport::settledThreadCount();
    Library lib;
    if (!lib.open(path)) {
        std::fprintf(stderr, "FAILED: cannot load %s and its functions\n", path);
        return 1;
    }
    expect(lib.init(&proxy, &fast, 'A', 0) == 0, "first start-up");
    lib.exit();
    // What the runtimes keep from here on, once the cycle's own threads
    // (warm-up listener, probe workers, reaper) have ended.
    const int baseline = testsupport::settledThreadCount(floor);
    std::printf("threads after the first cycle: %d\n", baseline);

    const auto t0 = std::chrono::steady_clock::now();
    int lateCycles = 0, most = baseline;
    for (int i = 0; i < cycles; ++i) {
        const bool isLate = i % kLateEvery == kLateEvery - 1 || i == cycles - 1;
        lateCycles += isLate ? 1 : 0;
        // Late cycles write the run log: their workers' lines meet a log
        // that the shutdown closes and the next start-up opens again.
        if (lib.init(&proxy, isLate ? &late : &fast, 'A', isLate ? 1 : 0) != 0) {
            expect(false, "start-up");
            break;
        }
        lib.exit();
        const int n = testsupport::processThreadCount();
        if (n > most) most = n;
        // Progress, so that a run that stalls shows where, and whether
        // every start-up has become slow (about a second each: the warm-up
        // waiting out its connect to a port 60901 held without accepting)
        // or one never returned.
        if ((i + 1) % 100 == 0) {
            std::printf("%d cycles in %lld ms\n", i + 1,
                        static_cast<long long>(testsupport::msSince(t0)));
            std::fflush(stdout);
        }
    }
    const long long ms = testsupport::msSince(t0);
    const int atUnload = testsupport::processThreadCount();
    // The last cycle's blackholed worker is still connecting: it waits out
    // the probe's 1-second time-out, and its start-up returned after 500 ms.
    if (baseline >= 0) expect(atUnload > baseline, "a probe worker still runs at unload");
    lib.close();
    std::printf("%d cycles (%d with late workers) in %lld ms; threads at most %d, %d at unload\n",
                cycles, lateCycles, ms, most, atUnload);
    if (baseline >= 0) {
        const int after = testsupport::threadCountDownTo(baseline, 5000);
        std::printf("threads after unload: %d\n", after);
        expect(after <= baseline, "thread count back to its start after unload");
    }

    // Loaded again, the library starts and stops as new.
    if (!lib.open(path)) {
        expect(false, "load again");
    } else {
        char text[32];
        lib.describe(0x1018, text, sizeof(text));
        expect(text[0] != '\0', "error text after a reload");
        expect(lib.init(&proxy, &late, 'A', 1) == 0, "start-up after a reload");
        lib.exit();
        lib.close();
        if (baseline >= 0) {
            expect(testsupport::threadCountDownTo(baseline, 5000) <= baseline,
                   "thread count back after the reload");
        }
    }

    std::filesystem::current_path(work.parent_path(), ec);
    std::filesystem::remove_all(work, ec);
    if (failures == 0) {
        std::printf("ok\n");
    } else {
        std::printf("%d failures\n", failures);
    }
    return failures == 0 ? 0 : 1;
}
