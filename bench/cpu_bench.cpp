// The CPU-bound figures: the codec (frames and bytes per second of encoding
// and decoding a 200-byte request and a 2,000-byte answer) and the parsing
// and selection of a full 2,047-byte gateway answer. Run normally it is a
// Google Benchmark program; with --count=NAME --n=N it runs one operation N
// times with callgrind collecting only that loop, for instruction counts
// that do not depend on the machine's load (scripts/bench).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "frame.h"
#include "portal/switch_answer.h"
#include "state/context.h"
#include "log/messages.h"
#include "morv_encode.h"
#include "portal/switch_answer.h"

#ifdef ZMQURO_HAVE_CALLGRIND
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

namespace {

constexpr std::size_t kRequestText = 200;
constexpr std::size_t kAnswerText = 2000;
constexpr std::size_t kFullAnswer = 2047;  // the longest answer a frame carries

// A session as the key exchange leaves it: state 1258, a 32-character key.
struct Session {
    Session() {
        morv::cryptoInit();
        std::memset(key, 0, sizeof(key));
        std::memcpy(key, "k7Qd2Lm9Zx4Rt1Vb8Nc3Hs6Jw0Fy5PaE", 32);
        morv::deriveSessionKey(key, derived);
        request.assign(kRequestText, 'r');
        answer.assign(kAnswerText, 'a');
        char out[1024];
        int n = MORV_Encode(MORV_STATE_SESSION, 1, MORV_KIND_REQUEST, key, out, request.c_str());
        requestFrame.assign(out, out + (n > 0 ? n : 0));
        std::vector<std::uint8_t> a(morv::kHeaderSize + kAnswerText + morv::kTagSize);
        n = morv::sealFrame(morv::kAnswer, 1, derived, answer.data(), answer.size(), a.data(),
                            a.size(), morv::kMaxAnswerBody);
        a.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        answerFrame = a;
    }
    char key[33];
    std::uint8_t derived[morv::kKeySize];
    std::string request, answer;
    std::vector<char> requestFrame;
    std::vector<std::uint8_t> answerFrame;
};

Session& session() {
    static Session s;
    return s;
}

// ---- the four codec operations ------------------------------------------------

int encodeRequest() {
    char out[1024];
    return MORV_Encode(MORV_STATE_SESSION, 1, MORV_KIND_REQUEST, session().key, out,
                       session().request.c_str());
}

// What the server does with a request frame.
int decodeRequest() {
    const Session& s = session();
    const auto* in = reinterpret_cast<const std::uint8_t*>(s.requestFrame.data());
    morv::Header h;
    if (morv::inspectFrame(in, s.requestFrame.size(), 1u << morv::kRequest, morv::kMaxRequestBody,
                           &h) != 0) {
        return -1;
    }
    std::uint8_t plain[morv::kMaxRequestBody];
    return morv::openSealed(in, h, s.derived, plain);
}

int encodeAnswer() {
    const Session& s = session();
    std::uint8_t out[morv::kMaxAnswerFrame];
    return morv::sealFrame(morv::kAnswer, 1, s.derived, s.answer.data(), s.answer.size(), out,
                           sizeof(out), morv::kMaxAnswerBody);
}

int decodeAnswer() {
    Session& s = session();
    std::int32_t state = MORV_STATE_SESSION, no = 1;
    char work[16] = {};
    char out[2048];
    std::int32_t len = static_cast<std::int32_t>(s.answerFrame.size());
    return MORV_Decode(&state, &no, work, s.key, out,
                       reinterpret_cast<const char*>(s.answerFrame.data()), &len);
}

// ---- parsing and selection ----------------------------------------------------

// A gateway-list answer of exactly 2,047 characters with `gateways` gateways
// (five tokens each) and a two-pair strategy; the slack is taken up by a
// trailing field that the parser does not read.
std::string fullAnswer(int gateways) {
    std::string list;
    for (int g = 0; g < gateways; ++g) {
        if (g > 0) list += ",";
        const int load = (g * 37) % 90 + 10;
        if (gateways <= 16) {
            list += bench::fmt("10.1.0.%d:%d,sh-%d:%d,1#%d#%d.5,%d,", g + 1, 7000 + g, g, g, load,
                               g % 4, g);
        } else {
            // 100 gateways must fit 2,047 characters: short host names.
            list += bench::fmt("g%d:%d,a:1,0#%d#%d,0,", g, g % 10, load, g % 4);
        }
    }
    std::string a =
        bench::fmt("A|9000|801|01|Y|0|||||||||||%d|", gateways) + list + "|||100,0.2,500,0.6|";
    if (a.size() > kFullAnswer) return std::string();
    a.append(kFullAnswer - a.size(), 'x');
    return a;
}

struct Parse {
    explicit Parse(int gateways)
        : answer(fullAnswer(gateways)), expect(gateways < 16 ? gateways : 16) {}
    // One answer parsed into the store and taken out into the caller's
    // record, as the query does it.
    bool run() {
        if (zmq::storeSwitchAnswer(ctx, answer.c_str(), {"801", 2, 0}) != 0) return false;
        ctx.store.takeSwitchInfos({"801", 2, 0}, &rec);
        return rec.number == expect;
    }
    zmq::PortalContext ctx;
    SwitchList rec;
    std::string answer;
    int expect;
};

Parse& parse16() {
    static Parse p(16);
    return p;
}
Parse& parse100() {
    static Parse p(100);
    return p;
}

// ---- Google Benchmark figures ---------------------------------------------------

template <int (*Op)()>
void codecBench(benchmark::State& state, std::size_t frameBytes) {
    if (Op() < 0) return state.SkipWithError("codec operation failed");
    for (auto _ : state) benchmark::DoNotOptimize(Op());
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frameBytes));
}

void BM_EncodeRequest200(benchmark::State& s) {
    codecBench<encodeRequest>(s, session().requestFrame.size());
}
void BM_DecodeRequest200(benchmark::State& s) {
    codecBench<decodeRequest>(s, session().requestFrame.size());
}
void BM_EncodeAnswer2000(benchmark::State& s) {
    codecBench<encodeAnswer>(s, session().answerFrame.size());
}
void BM_DecodeAnswer2000(benchmark::State& s) {
    codecBench<decodeAnswer>(s, session().answerFrame.size());
}
BENCHMARK(BM_EncodeRequest200)->MinTime(0.3)->Repetitions(5);
BENCHMARK(BM_DecodeRequest200)->MinTime(0.3)->Repetitions(5);
BENCHMARK(BM_EncodeAnswer2000)->MinTime(0.3)->Repetitions(5);
BENCHMARK(BM_DecodeAnswer2000)->MinTime(0.3)->Repetitions(5);

void parseBench(benchmark::State& state, Parse& p) {
    if (p.answer.size() != kFullAnswer || !p.run()) return state.SkipWithError("parse failed");
    for (auto _ : state) benchmark::DoNotOptimize(p.run());
    state.SetItemsProcessed(state.iterations());
}
void BM_ParseTake16(benchmark::State& s) { parseBench(s, parse16()); }
void BM_ParseTake100(benchmark::State& s) { parseBench(s, parse100()); }
BENCHMARK(BM_ParseTake16)->MinTime(0.3)->Repetitions(5);
BENCHMARK(BM_ParseTake100)->MinTime(0.3)->Repetitions(5);

// ---- the run log ----------------------------------------------------------------

// One line as the query composes it (a format with an address, a port and a
// number) through the run log, with the log on.
bool logLine() {
    zmq::logLine<zmq::LogId::PortalConnected>("127.0.0.1", 47001, 0);
    return true;
}

// The floor that a flush per line sets: one write call of a line of the same
// length to a file, with no formatting at all.
int g_rawFd = -1;
bool rawWrite() {
    static const char line[] =
        "19:13:39 tid:4689  connect porta ( 127.0.0.1:47001 ) ... ... success , 0\n";
    return ::write(g_rawFd, line, sizeof(line) - 1) == static_cast<ssize_t>(sizeof(line) - 1);
}

void BM_LogLine(benchmark::State& state) {
    zmq::runLog().openLog(1);
    if (!zmq::runLog().isOn()) return state.SkipWithError("no log file");
    for (auto _ : state) logLine();
    zmq::runLog().closeLog();
    state.SetItemsProcessed(state.iterations());
}
void BM_RawLineWrite(benchmark::State& state) {
    g_rawFd = ::open("raw-lines.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (g_rawFd < 0) return state.SkipWithError("no file");
    for (auto _ : state) rawWrite();
    ::close(g_rawFd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLine)->MinTime(0.3)->Repetitions(5);
BENCHMARK(BM_RawLineWrite)->MinTime(0.3)->Repetitions(5);

// The console output as usual; for the report, the best of each figure's
// repetitions (the least disturbed by the rest of a shared machine).
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            Best& b = best_[r.run_name.function_name];
            const double ns = r.GetAdjustedRealTime();  // the runs' unit is ns
            if (b.runs == 0 || ns < b.ns) {
                b.ns = ns;
                auto it = r.counters.find("bytes_per_second");
                b.bytesPerSecond = it == r.counters.end() ? 0.0 : static_cast<double>(it->second);
            }
            ++b.runs;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void report() const {
        struct Label {
            const char* name;
            const char* section;
            const char* what;
        };
        static const Label labels[] = {
            {"BM_EncodeRequest200", "Codec", "encode a 200-byte request (MORV_Encode)"},
            {"BM_DecodeRequest200", "Codec", "decode a 200-byte request (server side)"},
            {"BM_EncodeAnswer2000", "Codec", "encode a 2,000-byte answer (server side)"},
            {"BM_DecodeAnswer2000", "Codec", "decode a 2,000-byte answer (MORV_Decode)"},
            {"BM_ParseTake16", "Parsing and selection",
             "parseSwitchAnswer + takeSwitchInfos, 2,047-byte answer, 16 gateways"},
            {"BM_ParseTake100", "Parsing and selection",
             "parseSwitchAnswer + takeSwitchInfos, 2,047-byte answer, 100 gateways"},
            {"BM_LogLine", "Run log", "one line through logLine, log on"},
            {"BM_RawLineWrite", "Run log",
             "one write call of a line of that length (what a flush per line costs at least)"},
        };
        for (const Label& l : labels) {
            auto it = best_.find(l.name);
            if (it == best_.end()) continue;
            const Best& b = it->second;
            const double us = b.ns / 1e3;
            const std::string what = bench::fmt("%s, best of %d", l.what, b.runs);
            if (std::strcmp(l.section, "Codec") == 0) {
                bench::reportRow(l.section, what,
                                 bench::fmt("%.0f frames/s, %.1f MB/s (%.2f us a frame)", 1e6 / us,
                                            b.bytesPerSecond / 1e6, us),
                                 "", "-");
            } else if (std::strcmp(l.section, "Run log") == 0) {
                bench::reportRow(l.section, what, bench::fmt("%.2f us", us), "", "-");
            } else {
                bench::reportRow(l.section, what, bench::fmt("%.2f us", us), "< 20 us",
                                 us < 20 ? "met" : "not met");
            }
        }
    }

private:
    struct Best {
        double ns = 0;
        double bytesPerSecond = 0;
        int runs = 0;
    };
    std::map<std::string, Best> best_;
};

// ---- callgrind mode -------------------------------------------------------------

struct Counted {
    const char* name;
    bool (*op)();
};

const Counted kCounted[] = {
    {"encode_request", [] { return encodeRequest() > 0; }},
    {"decode_request", [] { return decodeRequest() == 0; }},
    {"encode_answer", [] { return encodeAnswer() > 0; }},
    {"decode_answer", [] { return decodeAnswer() >= 0; }},
    {"parse16", [] { return parse16().run(); }},
    {"parse100", [] { return parse100().run(); }},
    {"log_line", logLine},
};

// Runs the named operation once outside the count (first-use costs such as
// the crypto library's initialisation are not the operation's), then n
// times inside it.
int runCounted(const char* name, long n) {
    for (const Counted& c : kCounted) {
        if (std::strcmp(c.name, name) != 0) continue;
        if (!c.op()) {
            std::fprintf(stderr, "%s failed\n", name);
            return 1;
        }
        bool ok = true;
        CALLGRIND_TOGGLE_COLLECT;
        for (long i = 0; i < n; ++i) ok = c.op() && ok;
        CALLGRIND_TOGGLE_COLLECT;
        return ok ? 0 : 1;
    }
    std::fprintf(stderr, "unknown operation %s\n", name);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* count = nullptr;
    long n = 1000;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--count=", 8) == 0) count = argv[i] + 8;
        if (std::strncmp(argv[i], "--n=", 4) == 0) n = std::strtol(argv[i] + 4, nullptr, 10);
    }
    bench::ScratchDir scratch;
    if (!scratch.ok()) return 1;
    if (count != nullptr) {
        if (std::strcmp(count, "log_line") == 0) zmq::runLog().openLog(1);
        return runCounted(count, n);
    }
    const std::string report = bench::takeReportArg(&argc, argv);
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    collector.report();
    benchmark::Shutdown();
    return bench::writeReport(report) ? 0 : 1;
}
