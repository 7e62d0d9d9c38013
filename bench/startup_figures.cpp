// The start-up figures: QURO_InitInstance with 16 portals that all answer,
// and with some of them blackholed, each measured beyond a start-up with
// one portal made right before it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "net_common.h"
#include "support/blackhole.h"
#include "zmquro.h"

namespace netbench {

namespace {

// Port 60901 of the loopback warm-up is the same for every program on the
// machine. While another program listens on it (another build's tests
// starting the library, say), a start-up's self-connection goes to that
// listener and can wait up to its 1 s bound, which is no part of the probe.
// Looked up in the kernel's socket table, so that nobody's listener is
// disturbed; true when nobody listens on the port now, trying for at most
// `ms`.
bool warmUpPortFree(int ms) {
    const double until = bench::nowUs() + ms * 1e3;
    for (;;) {
        bool listening = false;
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            std::FILE* f = std::fopen(table, "r");
            if (f == nullptr) continue;
            char line[512];
            while (std::fgets(line, sizeof(line), f) != nullptr) {
                char local[128] = {}, remote[128] = {};
                unsigned state = 0;
                // "  sl  local_address rem_address   st ..." ; port in hex
                if (std::sscanf(line, "%*s %127s %127s %x", local, remote, &state) != 3) continue;
                const char* colon = std::strrchr(local, ':');
                if (state == 0x0A && colon != nullptr && std::strcmp(colon + 1, "EDE5") == 0) {
                    listening = true;
                }
            }
            std::fclose(f);
        }
        if (!listening) return true;
        if (bench::nowUs() >= until) return false;
        ::usleep(10000);
    }
}

double timedStart(const std::vector<std::uint16_t>& ports, bool* ok) {
    const double t0 = bench::nowUs();
    *ok = start(ports, 0) && *ok;
    const double t = bench::nowUs() - t0;
    QURO_ExitInstance();
    return t;
}

// One start-up figure: per iteration a start-up with one portal (the
// warm-up connection and the fixed steps; a single portal needs no probe)
// and right after it one with `ports`, whose difference is what the probe
// and the ordering add.
struct StartUp {
    bench::Samples one, full, beyond;
    int portBusy = 0;  // iterations that found port 60901 held by another program
};

bool runStartUp(benchmark::State& state, const std::vector<std::uint16_t>& ports, StartUp* s) {
    warmUpPortFree(30000);
    for (auto _ : state) {
        if (!warmUpPortFree(50)) ++s->portBusy;
        bool ok = true;
        const double one = timedStart({g_lab->portal(0)}, &ok);
        const double full = timedStart(ports, &ok);
        if (!ok) {
            state.SkipWithError("a start-up failed");
            return false;
        }
        s->one.add(one);
        s->full.add(full);
        s->beyond.add(full - one);
        state.SetIterationTime(full / 1e6);
        // Detached probe threads end by themselves; give them the moment
        // they need so that the next start-up does not meet them.
        ::usleep(2000);
    }
    return true;
}

void reportPort(const StartUp& s, const std::string& what) {
    if (s.portBusy > 0) {
        bench::reportRow("Start-up",
                         what + ": iterations that found another program listening on port 60901",
                         bench::fmt("%d of %zu", s.portBusy, s.full.size()), "", "-");
    }
}

// QURO_InitInstance with 16 portals that all answer at once.
void BM_StartUpFast(benchmark::State& state) {
    StartUp s;
    if (!runStartUp(state, labPortals(kPortals), &s)) return;
    const double beyond = s.beyond.median();
    state.counters["init_us"] = s.full.median();
    state.counters["beyond_us"] = beyond;
    bench::reportRow("Start-up",
                     "one portal (warm-up connection and fixed steps, no probe): median of " +
                         std::to_string(s.one.size()),
                     bench::fmt("%.2f ms", s.one.median() / 1e3), "", "-");
    bench::reportRow("Start-up", "16 fast portals: QURO_InitInstance, median",
                     bench::fmt("%.2f ms", s.full.median() / 1e3), "", "-");
    bench::reportRow("Start-up", "16 fast portals: beyond the warm-up connection, median",
                     bench::fmt("%.2f ms", beyond / 1e3), "< 5 ms",
                     beyond < 5000 ? "met" : "not met");
    reportPort(s, "16 fast portals");
}

// QURO_InitInstance with `range(0)` of its 16 portals blackholed (first in
// the list), the rest answering: bounded by the probe's 500 ms wait.
void BM_StartUpBlackholed(benchmark::State& state) {
    const int slow = static_cast<int>(state.range(0));
    testsupport::Blackhole hole;
    if (hole.port() == 0) return state.SkipWithError("no blackhole");
    std::vector<std::uint16_t> ports = labPortals(kPortals);
    for (int i = 0; i < slow; ++i) ports[static_cast<std::size_t>(i)] = hole.port();
    StartUp s;
    if (runStartUp(state, ports, &s)) {
        const double worst = s.beyond.percentile(1.0) / 1e3;
        state.counters["beyond_ms_max"] = worst;
        const std::string what = bench::fmt("16 portals, %d blackholed", slow);
        bench::reportRow(
            "Start-up",
            what + bench::fmt(": beyond the warm-up connection, worst of %zu", s.beyond.size()),
            bench::fmt("%.1f ms", worst), "<= 510 ms", worst <= 510.0 ? "met" : "not met");
        bench::reportRow("Start-up", what + ": QURO_InitInstance, worst",
                         bench::fmt("%.1f ms", s.full.percentile(1.0) / 1e3), "", "-");
        reportPort(s, what);
    }
    // The blackholed workers end after their own 1 s connect bound.
    ::sleep(2);
}

}  // namespace

void registerStartUpFigures() {
    benchmark::RegisterBenchmark("BM_StartUpFast", BM_StartUpFast)
        ->Iterations(200)
        ->UseManualTime();
    benchmark::RegisterBenchmark("BM_StartUpBlackholed", BM_StartUpBlackholed)
        ->ArgName("slow")
        ->Arg(1)
        ->Arg(15)
        ->Iterations(5)
        ->UseManualTime();
}

}  // namespace netbench
