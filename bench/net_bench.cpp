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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "bench_support.h"
#include "net_common.h"
#include "zmquro.h"

namespace netbench {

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

}  // namespace netbench

namespace {

using namespace netbench;

constexpr const char* kCust = "801";
constexpr int kSwitchType = 2;
constexpr int kListed = 16;  // gateways in the portal's answer
constexpr int kWarmUp = 20;  // unmeasured calls before each figure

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

// One side of a query figure: what it runs for one call.
struct Side {
    const char* name;
    std::function<bool()> run;
    bench::Samples perCall;  // mean time of a call, one sample per round
};

// Each round runs every side perRound times, in blocks of kBlock calls:
// block by block the sides take turns, in an order that rotates from block
// to block, so that within a round every side sees the machine in the same
// states (a burst of load elsewhere lands on all of them, not on the one
// side whose turn it was). `before` runs untimed ahead of each call (it
// removes the centre-code file for the resolution). A ratio of two sides is
// taken within each round; the figure is the median of those ratios.
constexpr int kBlock = 10;

bool runRounds(benchmark::State& state, std::vector<Side>& sides, int perRound,
               const std::function<void()>& before) {
    for (int i = 0; i < kWarmUp; ++i) {
        for (Side& s : sides) {
            before();
            if (!s.run()) {
                state.SkipWithError((std::string("a warm-up call failed: ") + s.name).c_str());
                return false;
            }
        }
    }
    std::size_t turn = 0;
    for (auto _ : state) {
        std::vector<double> spent(sides.size(), 0.0);
        for (int done = 0; done < perRound; done += kBlock, ++turn) {
            const int calls = std::min(kBlock, perRound - done);
            for (std::size_t k = 0; k < sides.size(); ++k) {
                const std::size_t which = (turn + k) % sides.size();
                Side& s = sides[which];
                for (int i = 0; i < calls; ++i) {
                    before();
                    const double t0 = bench::nowUs();
                    const bool ok = s.run();
                    spent[which] += bench::nowUs() - t0;
                    if (!ok) {
                        state.SkipWithError((std::string("a call failed: ") + s.name).c_str());
                        return false;
                    }
                }
            }
        }
        for (std::size_t k = 0; k < sides.size(); ++k) sides[k].perCall.add(spent[k] / perRound);
        state.SetIterationTime(sides[0].perCall.median() * perRound / 1e6);
        g_lab->clearReceived();
    }
    return true;
}

// Per-round ratios of side a to side b.
bench::Samples roundRatios(const Side& a, const Side& b) {
    bench::Samples r;
    for (std::size_t i = 0; i < a.perCall.size(); ++i) r.add(a.perCall.at(i) / b.perCall.at(i));
    return r;
}

// sides: library, plain client (with the log's writes when it is on), I/O floor.
void reportSides(benchmark::State& state, const std::vector<Side>& sides,
                 const std::string& section, const std::string& what, int lines, int perRound) {
    const bench::Samples ratio = roundRatios(sides[0], sides[1]);
    const bench::Samples floor = roundRatios(sides[2], sides[1]);
    const bench::Samples beyond = roundRatios(sides[0], sides[2]);
    const double r = ratio.median();
    state.counters["ratio"] = r;
    const std::string rounds =
        bench::fmt("%zu interleaved rounds of %d calls", ratio.size(), perRound);
    const std::string plain =
        lines > 0 ? bench::fmt("plain client + %d write calls (one per log line)", lines)
                  : std::string("plain client");
    bench::reportRow(section, what + ": library, median time a call",
                     bench::fmt("%.1f us", sides[0].perCall.median()), "", "-");
    bench::reportRow(section, what + ": " + plain + ", median time a call",
                     bench::fmt("%.1f us", sides[1].perCall.median()), "", "-");
    bench::reportRow(
        section, what + ": ratio library / " + plain + ", median of " + rounds,
        bench::fmt("%.3f (rounds %.3f to %.3f)", r, ratio.percentile(0.0), ratio.percentile(1.0)),
        "<= 1.10", r <= 1.10 ? "met" : "not met");
    bench::reportRow(section,
                     what + ": I/O floor (plain client + the contract's system calls" +
                         (lines > 0 ? ", the log's writes)" : ")") + ", ratio to the plain client",
                     bench::fmt("%.3f", floor.median()), "", "-");
    bench::reportRow(section, what + ": library / I/O floor", bench::fmt("%.3f", beyond.median()),
                     "", "-");
}

// One query figure: QURO_GetSwitchList with the centre-code file in place
// (resolve false) or without it (resolve true), the run log on or off.
void queryFigure(benchmark::State& state, bool resolve, int perRound) {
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
    bench::LineSink sink("plain-log.txt");
    const bench::LineSink* plainLog = log != 0 ? &sink : nullptr;
    std::vector<Side> sides;
    sides.push_back({"library", [] { return libraryQuery(0); }, {}});
    sides.push_back({"plain client",
                     [&] {
                         const bool ok = resolve ? baselineResolution(r) : baselineQuery(r.query);
                         if (plainLog != nullptr) plainLog->write(lines, bytes);
                         return ok;
                     },
                     {}});
    sides.push_back(
        {"I/O floor", [&] { return floorQuery(r, resolve, plainLog, lines, bytes); }, {}});
    const auto before = [&] {
        if (resolve) ::unlink(kCust);
    };
    if (runRounds(state, sides, perRound, before)) {
        const std::string what = std::string(resolve ? "query without file" : "query with file") +
                                 ", run log " + (log ? "on" : "off");
        const char* section = resolve ? "Resolution" : "Query overhead";
        reportSides(state, sides, section, what, lines, perRound);
        if (log != 0) {
            bench::reportRow(section, what + ": run log per call",
                             bench::fmt("%d lines, %d bytes", lines, bytes), "", "-");
        }
    }
    QURO_ExitInstance();
}

int g_rounds = 9;      // --rounds=N
int g_perRound = 300;  // --per-round=N

void BM_QueryWithFile(benchmark::State& state) { queryFigure(state, false, g_perRound); }
void BM_Resolution(benchmark::State& state) { queryFigure(state, true, g_perRound / 3); }

void registerQueryFigures() {
    benchmark::RegisterBenchmark("BM_QueryWithFile", BM_QueryWithFile)
        ->ArgName("log")
        ->Arg(0)
        ->Arg(1)
        ->Iterations(g_rounds)
        ->UseManualTime();
    benchmark::RegisterBenchmark("BM_Resolution", BM_Resolution)
        ->ArgName("log")
        ->Arg(0)
        ->Arg(1)
        ->Iterations(g_rounds)
        ->UseManualTime();
}

// ---- counting mode -------------------------------------------------------------

// --count=NAME --n=N: N rounds of one side only, for callgrind (collecting
// inside libraryQuery / baseline* only) and for syscall counts. NAME is
// query_lib, query_lib_log, query_base, query_floor, resolve_lib,
// resolve_lib_log or resolve_base.
int runCounted(const std::string& name, long n) {
    const bool lib = name.find("_lib") != std::string::npos;
    const bool resolve = name.rfind("resolve", 0) == 0;
    const bool floor = name == "query_floor";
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
        bool ok = lib     ? libraryQuery(0)
                  : floor ? floorQuery(r, false, nullptr, 0, 0)
                          : (resolve ? baselineResolution(r) : baselineQuery(r.query));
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
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--count=", 8) == 0) {
            count = argv[i] + 8;
        } else if (std::strncmp(argv[i], "--n=", 4) == 0) {
            n = std::strtol(argv[i] + 4, nullptr, 10);
        } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            g_rounds = std::max(1, std::atoi(argv[i] + 9));
        } else if (std::strncmp(argv[i], "--per-round=", 12) == 0) {
            g_perRound = std::max(3, std::atoi(argv[i] + 12));
        } else {
            argv[out++] = argv[i];
        }
    }
    argc = out;
    if (count.empty()) {
        registerQueryFigures();
        registerStartUpFigures();
        benchmark::Initialize(&argc, argv);
    }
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
