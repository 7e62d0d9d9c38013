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

// What the loopback warm-up of every start-up costs by itself: a listener on
// a thread of its own, one self-connection, closed at once.
void* acceptOnce(void* arg) {
    const int l = static_cast<int>(reinterpret_cast<std::intptr_t>(arg));
    pollfd p{l, POLLIN, 0};
    if (::poll(&p, 1, 3000) > 0) {
        int c = ::accept(l, nullptr, nullptr);
        if (c >= 0) ::close(c);
    }
    ::close(l);
    return nullptr;
}

bool warmUpConnection() {
    int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(l, 5) != 0 ||
        ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(l);
        return false;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, 256 * 1024);  // as the library's threads
    pthread_t t;
    pthread_create(&t, &attr, acceptOnce, reinterpret_cast<void*>(static_cast<std::intptr_t>(l)));
    pthread_attr_destroy(&attr);
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    ::close(s);
    return ok;
}

// QURO_InitInstance with 16 portals that all answer at once, next to the
// warm-up connection alone and a start-up with a single portal (which runs
// no probe).
void BM_StartUpFast(benchmark::State& state) {
    const std::vector<std::uint16_t> ports = labPortals(kPortals);
    bench::Samples init, one, warm;
    auto initOnce = [&](const std::vector<std::uint16_t>& p, bench::Samples* s) {
        double t0 = bench::nowUs();
        bool ok = start(p, 0);
        double t = bench::nowUs() - t0;
        QURO_ExitInstance();
        if (s) s->add(t);
        return ok;
    };
    for (int i = 0; i < kWarmUp; ++i) initOnce(ports, nullptr);
    for (auto _ : state) {
        double t0 = bench::nowUs();
        bool ok = warmUpConnection();
        warm.add(bench::nowUs() - t0);
        ok = initOnce({ports[0]}, &one) && ok;
        ok = initOnce(ports, &init) && ok;
        if (!ok) return state.SkipWithError("a start-up failed");
        state.SetIterationTime(init.percentile(1.0) / 1e6);
        // Detached probe threads end by themselves; give them the moment
        // they need so that the next start-up does not meet them.
        ::usleep(2000);
    }
    const double beyond = init.median() - warm.median();
    state.counters["init_us"] = init.median();
    state.counters["warmup_us"] = warm.median();
    bench::reportRow("Start-up", "16 fast portals: QURO_InitInstance, median",
                     bench::fmt("%.2f ms", init.median() / 1e3), "", "-");
    bench::reportRow("Start-up", "the warm-up connection alone (listener thread, connect)",
                     bench::fmt("%.2f ms", warm.median() / 1e3), "", "-");
    bench::reportRow("Start-up", "one portal (no probe runs): QURO_InitInstance",
                     bench::fmt("%.2f ms", one.median() / 1e3), "", "-");
    bench::reportRow("Start-up", "16 fast portals: beyond the warm-up connection",
                     bench::fmt("%.2f ms", beyond / 1e3), "< 5 ms",
                     beyond < 5000 ? "met" : "not met");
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
    bench::Samples init;
    for (auto _ : state) {
        double t0 = bench::nowUs();
        bool ok = start(ports, 0);
        double t = bench::nowUs() - t0;
        QURO_ExitInstance();
        if (!ok) return state.SkipWithError("a start-up failed");
        init.add(t);
        state.SetIterationTime(t / 1e6);
    }
    const double ms = init.percentile(1.0) / 1e3;
    state.counters["init_ms_max"] = ms;
    bench::reportRow(
        "Start-up",
        bench::fmt("16 portals, %d blackholed: QURO_InitInstance, worst of %zu", slow, init.size()),
        bench::fmt("%.1f ms", ms), "<= 510 ms", ms <= 510.0 ? "met" : "not met");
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
        }
        if (resolve) ::unlink(kCust);
        bool ok =
            lib ? libraryQuery(0) : (resolve ? baselineResolution(r) : baselineQuery(r.query));
        if (!ok) ++failed;
    }
    getrusage(RUSAGE_THREAD, &r1);
    // This thread's own share of a round (the lab runs on another thread).
    auto us = [](const timeval& a, const timeval& b) {
        return static_cast<double>(b.tv_sec - a.tv_sec) * 1e6 +
               static_cast<double>(b.tv_usec - a.tv_usec);
    };
    if (n > 0) {
        std::fprintf(stderr,
                     "%s: %.1f us a round; this thread: %.1f us user, %.1f us system, %.2f "
                     "voluntary / %.2f involuntary context switches\n",
                     name.c_str(), (bench::nowUs() - t0) / static_cast<double>(n),
                     us(r0.ru_utime, r1.ru_utime) / static_cast<double>(n),
                     us(r0.ru_stime, r1.ru_stime) / static_cast<double>(n),
                     static_cast<double>(r1.ru_nvcsw - r0.ru_nvcsw) / static_cast<double>(n),
                     static_cast<double>(r1.ru_nivcsw - r0.ru_nivcsw) / static_cast<double>(n));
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
