// The network figures: what the exported calls cost against a quro-lab on
// loopback, side by side with a plain client that makes the same round trips
// (connect, key exchange, the same requests, close) and nothing else. Each
// iteration times one library call and one baseline round, in alternating
// order, so both see the same machine at the same moment; the figures are
// medians and the verdicts are ratios within this run, never absolute times
// compared across runs.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "bench_support.h"
#include "support/blackhole.h"
#include "zmquro.h"

namespace {

constexpr const char* kCust = "801";
constexpr int kSwitchType = 2;
constexpr int kListed = 16;   // gateways in the portal's answer
constexpr int kPortals = 16;  // portals of the start-up figures
constexpr int kWarmUp = 20;   // unmeasured rounds before each figure

std::unique_ptr<bench::LabHost> g_lab;

std::vector<std::uint16_t> labPortals(int n) {
    std::vector<std::uint16_t> p;
    for (int i = 0; i < n; ++i) p.push_back(g_lab->portal(i));
    return p;
}

bool start(const std::vector<std::uint16_t>& ports, char writeLog) {
    ProxyInfo proxy;
    std::memset(&proxy, 0, sizeof(proxy));
    PortalAddrs portals = bench::portalList(ports);
    return QURO_InitInstance(&proxy, &portals, 'A', writeLog) == 0;
}

void writeCenterFile() {
    std::FILE* f = std::fopen(kCust, "w");
    if (f != nullptr) {
        std::fputs("01", f);
        std::fclose(f);
    }
}

// ---- the two sides of the query figures ------------------------------------

__attribute__((noinline)) bool libraryQuery(std::int32_t qryType) {
    SwitchList rec;
    std::memset(&rec, 0, sizeof(rec));
    return QURO_GetSwitchList(kCust, kSwitchType, &rec, 3000, 0, 0, qryType) == 0 &&
           rec.number == kListed;
}

// The requests of both roads, as the library builds them.
struct Requests {
    std::string lookup, login, center, query;
};

Requests requests() {
    const std::uint16_t portal = g_lab->portal(0);
    return Requests{bench::switchRequest(kCust, portal, 6, "", 'A', 0), bench::loginRequest(kCust),
                    bench::centerCodeQuery(kCust),
                    bench::switchRequest(kCust, portal, kSwitchType, "01", 'A', 0)};
}

// One portal conversation: connect, key exchange, the gateway-list request,
// close.
__attribute__((noinline)) bool baselineQuery(const std::string& request, bool contractIo = false) {
    bench::PlainClient c(contractIo);
    char answer[2048];
    bool ok = c.open(g_lab->portal(0)) && c.request(request.c_str(), answer);
    c.close();
    return ok && std::strncmp(answer, "A|9000|", 7) == 0;
}

// The resolution's round trips: the portal's lookup list, the gateway's login
// and centre code on one connection, then the gateway-list query.
__attribute__((noinline)) bool baselineResolution(const Requests& r, bool contractIo = false) {
    char answer[2048];
    bench::PlainClient c(contractIo);
    if (!c.open(g_lab->portal(0)) || !c.request(r.lookup.c_str(), answer)) return false;
    c.close();
    if (!c.open(g_lab->gateway(0)) || !c.request(r.login.c_str(), answer) ||
        !c.request(r.center.c_str(), answer)) {
        return false;
    }
    c.close();
    if (contractIo) {
        // The code goes to the customer's file and is read back from it.
        char code[32] = {};
        if (!bench::writeCodeFile(kCust, "01") || !bench::readCodeFile(kCust, code, 31)) {
            return false;
        }
    }
    return baselineQuery(r.query, contractIo);
}

// The I/O floor of the library's road: the baseline's round trips plus the
// system calls the contract prescribes (the centre-code file read, or for a
// resolution tried, written and read back; both socket time-outs and the
// bounded connect; with the run log on, one flushed write per line), and
// none of the library's logic.
__attribute__((noinline)) bool floorQuery(const Requests& r, bool resolve,
                                          const bench::LineSink* log, int lines, int bytes) {
    char code[32] = {};
    const bool haveFile = bench::readCodeFile(kCust, code, 31);
    const bool ok = resolve ? !haveFile && baselineResolution(r, true)
                            : haveFile && baselineQuery(r.query, true);
    if (log != nullptr) log->write(lines, bytes);
    return ok;
}

// Lines and bytes in the run log so far.
struct LogSize {
    int lines = 0;
    long bytes = 0;
};

LogSize logSize() {
    LogSize n;
    std::FILE* f = std::fopen("zmqurolog.txt", "r");
    if (f == nullptr) return n;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        ++n.bytes;
        n.lines += c == '\n';
    }
    std::fclose(f);
    return n;
}

struct Side {
    const char* name;
    std::function<bool()> run;
    bench::Samples t;
};

// Runs every side once per iteration, in an order that rotates, `before`
// untimed ahead of each side (it removes the centre-code file for the
// resolution).
bool runSides(benchmark::State& state, std::vector<Side>& sides,
              const std::function<void()>& before) {
    for (int i = 0; i < kWarmUp; ++i) {
        for (Side& s : sides) {
            before();
            if (!s.run()) {
                state.SkipWithError((std::string("a warm-up round failed: ") + s.name).c_str());
                return false;
            }
        }
    }
    for (Side& s : sides) s.t.reserve(static_cast<std::size_t>(state.max_iterations));
    std::size_t round = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < sides.size(); ++k) {
            Side& s = sides[(round + k) % sides.size()];
            before();
            const double t0 = bench::nowUs();
            const bool ok = s.run();
            s.t.add(bench::nowUs() - t0);
            if (!ok) {
                state.SkipWithError((std::string("a round failed: ") + s.name).c_str());
                return false;
            }
        }
        ++round;
        state.SetIterationTime(sides[0].t.median() / 1e6);
        if (round % 1000 == 0) g_lab->clearReceived();
    }
    return true;
}

// sides: library, baseline, I/O floor.
void reportSides(benchmark::State& state, const std::vector<Side>& sides,
                 const std::string& section, const std::string& what, int lines) {
    const double l = sides[0].t.median(), b = sides[1].t.median(), f = sides[2].t.median();
    const double ratio = l / b;
    state.counters["lib_us"] = l;
    state.counters["base_us"] = b;
    state.counters["floor_us"] = f;
    state.counters["ratio"] = ratio;
    const std::string n = std::to_string(sides[0].t.size());
    bench::reportRow(section, what + ": library, median of " + n, bench::fmt("%.1f us", l), "",
                     "-");
    bench::reportRow(section, what + ": baseline, same round trips", bench::fmt("%.1f us", b), "",
                     "-");
    bench::reportRow(section, what + ": ratio library / baseline", bench::fmt("%.3f", ratio),
                     "<= 1.10", ratio <= 1.10 ? "met" : "not met");
    bench::reportRow(section,
                     what + ": I/O floor (baseline + the contract's system calls" +
                         (lines > 0 ? bench::fmt(", %d flushed log lines)", lines) : ")"),
                     bench::fmt("%.1f us (%.3f of baseline)", f, f / b), "", "-");
    bench::reportRow(section, what + ": library beyond its I/O floor",
                     bench::fmt("%.1f us (ratio %.3f)", l - f, l / f), "", "-");
}

// ---- figures -----------------------------------------------------------------

// One query figure: QURO_GetSwitchList with the centre-code file in place
// (resolve false) or without it (resolve true), the run log on or off.
void queryFigure(benchmark::State& state, bool resolve) {
    const char log = static_cast<char>(state.range(0));
    if (!start({g_lab->portal(0)}, log)) return state.SkipWithError("start-up failed");
    if (!resolve) writeCenterFile();
    const Requests r = requests();
    // The library's own count of lines per call, from warm-up calls.
    int lines = 0, bytes = 0;
    if (log != 0) {
        const LogSize before = logSize();
        for (int i = 0; i < kWarmUp; ++i) {
            if (resolve) ::unlink(kCust);
            libraryQuery(0);
        }
        const LogSize after = logSize();
        lines = (after.lines - before.lines + kWarmUp / 2) / kWarmUp;
        bytes = static_cast<int>((after.bytes - before.bytes) / kWarmUp);
    }
    bench::LineSink sink("floor-log.txt");
    const bench::LineSink* floorLog = log != 0 ? &sink : nullptr;
    std::vector<Side> sides;
    sides.push_back({"library", [] { return libraryQuery(0); }, {}});
    sides.push_back(
        {"baseline", [&] { return resolve ? baselineResolution(r) : baselineQuery(r.query); }, {}});
    sides.push_back(
        {"I/O floor", [&] { return floorQuery(r, resolve, floorLog, lines, bytes); }, {}});
    const auto before = [&] {
        if (resolve) ::unlink(kCust);
    };
    if (runSides(state, sides, before)) {
        const std::string what = std::string(resolve ? "query without file" : "query with file") +
                                 ", run log " + (log ? "on" : "off");
        reportSides(state, sides, resolve ? "Resolution" : "Query overhead", what, lines);
        if (log != 0) {
            bench::reportRow(resolve ? "Resolution" : "Query overhead", what + ": run log per call",
                             bench::fmt("%d lines, %d bytes", lines, bytes), "", "-");
        }
    }
    QURO_ExitInstance();
}

void BM_QueryWithFile(benchmark::State& state) { queryFigure(state, false); }
BENCHMARK(BM_QueryWithFile)->ArgName("log")->Arg(0)->Arg(1)->Iterations(2000)->UseManualTime();

void BM_Resolution(benchmark::State& state) { queryFigure(state, true); }
BENCHMARK(BM_Resolution)->ArgName("log")->Arg(0)->Arg(1)->Iterations(1000)->UseManualTime();

// ---- start-up ------------------------------------------------------------------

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
BENCHMARK(BM_StartUpFast)->Iterations(200)->UseManualTime();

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
BENCHMARK(BM_StartUpBlackholed)->ArgName("slow")->Arg(1)->Arg(15)->Iterations(5)->UseManualTime();

// ---- counting mode -------------------------------------------------------------

// --count=NAME --n=N: N rounds of one side only, for callgrind (collecting
// inside libraryQuery / baseline* only) and for syscall counts. NAME is
// query_lib, query_lib_log, query_base, resolve_lib, resolve_lib_log or
// resolve_base.
int runCounted(const std::string& name, long n) {
    const bool lib = name.find("_lib") != std::string::npos;
    const bool resolve = name.rfind("resolve", 0) == 0;
    const char log = name.find("_log") != std::string::npos ? 1 : 0;
    if (lib && !start({g_lab->portal(0)}, log)) return 1;
    if (!resolve) writeCenterFile();
    const Requests r = requests();
    long failed = 0;
    rusage r0{}, r1{};
    double t0 = 0;
    for (long i = 0; i <= n; ++i) {  // round 0: first-use costs, also counted
        if (i == 1) {
            getrusage(RUSAGE_THREAD, &r0);
            t0 = bench::nowUs();
            bench::countAllocations(true);
        }
        if (resolve) ::unlink(kCust);
        bool ok =
            lib ? libraryQuery(0) : (resolve ? baselineResolution(r) : baselineQuery(r.query));
        if (!ok) ++failed;
    }
    bench::countAllocations(false);
    getrusage(RUSAGE_THREAD, &r1);
    // This thread's own share of a round (the lab runs on another thread).
    auto us = [](const timeval& a, const timeval& b) {
        return static_cast<double>(b.tv_sec - a.tv_sec) * 1e6 +
               static_cast<double>(b.tv_usec - a.tv_usec);
    };
    if (n > 0) {
        std::fprintf(stderr,
                     "%s: %.1f us a round; this thread: %.1f us user, %.1f us system, %.2f "
                     "voluntary / %.2f involuntary context switches, %.2f heap allocations\n",
                     name.c_str(), (bench::nowUs() - t0) / static_cast<double>(n),
                     us(r0.ru_utime, r1.ru_utime) / static_cast<double>(n),
                     us(r0.ru_stime, r1.ru_stime) / static_cast<double>(n),
                     static_cast<double>(r1.ru_nvcsw - r0.ru_nvcsw) / static_cast<double>(n),
                     static_cast<double>(r1.ru_nivcsw - r0.ru_nivcsw) / static_cast<double>(n),
                     static_cast<double>(bench::allocationsCounted()) / static_cast<double>(n));
    }
    if (lib) QURO_ExitInstance();
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string report = bench::takeReportArg(&argc, argv);
    std::string count;
    long n = 100;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--count=", 8) == 0) count = argv[i] + 8;
        if (std::strncmp(argv[i], "--n=", 4) == 0) n = std::strtol(argv[i] + 4, nullptr, 10);
    }
    if (count.empty()) benchmark::Initialize(&argc, argv);
    bench::ScratchDir scratch;
    if (!scratch.ok()) {
        std::fprintf(stderr, "no scratch directory\n");
        return 1;
    }
    g_lab = std::make_unique<bench::LabHost>(bench::labScenario(kPortals, kListed));
    if (!g_lab->ok()) {
        std::fprintf(stderr, "lab: %s\n", g_lab->error().c_str());
        return 1;
    }
    if (!count.empty()) {
        int r = runCounted(count, n);
        g_lab.reset();
        return r;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_lab.reset();
    return bench::writeReport(report) ? 0 : 1;
}
