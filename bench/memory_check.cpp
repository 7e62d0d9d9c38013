// Whole-process figures over a long run: resident memory, threads and open
// descriptors after 1,000 and after 100,000 QURO_GetSwitchList calls. The
// lab runs as a separate process, so that everything this process holds is
// the library's (and the harness's fixed share).
//
//   zmquro_bench_memory [--queries=N] [--report=PATH]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_support.h"
#include "support/resources.h"
#include "support/threads.h"
#include "zmquro.h"

extern char** environ;

namespace {

constexpr long kEarly = 1000;
constexpr const char* kCust = "801";

// quro-lab on a scenario file, its listeners' ports read from its first
// output line ("portal 0 127.0.0.1:PORT").
struct LabProcess {
    pid_t pid = -1;
    int port = 0;

    bool start(const std::string& scenarioPath) {
        int out[2];
        if (pipe(out) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        const std::string bin = QURO_LAB_BINARY;
        char* args[] = {const_cast<char*>(bin.c_str()), const_cast<char*>("--config"),
                        const_cast<char*>(scenarioPath.c_str()), nullptr};
        int r = posix_spawn(&pid, bin.c_str(), &fa, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        if (r != 0) {
            pid = -1;
            ::close(out[0]);
            return false;
        }
        std::FILE* f = fdopen(out[0], "r");
        char line[256];
        while (f != nullptr && std::fgets(line, sizeof(line), f) != nullptr) {
            const char* colon = std::strrchr(line, ':');
            if (std::strncmp(line, "portal 0 ", 9) == 0 && colon != nullptr) {
                port = std::atoi(colon + 1);
                break;
            }
        }
        // The lab's later output (none without --verbose) is not read; the
        // pipe stays open so that it never writes into a closed one.
        return port > 0;
    }
    ~LabProcess() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

struct Snapshot {
    long rssKb;
    int fds;
    int threads;
};

Snapshot snapshot() {
    return Snapshot{bench::residentKb(), testsupport::openDescriptorCount(),
                    testsupport::processThreadCount()};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string report = bench::takeReportArg(&argc, argv);
    long queries = 100000;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--queries=", 10) == 0)
            queries = std::strtol(argv[i] + 10, nullptr, 10);
    }
    if (queries < kEarly) queries = kEarly;
    bench::ScratchDir scratch;
    if (!scratch.ok()) return 1;

    const std::string scenario = "scenario.json";
    std::FILE* f = std::fopen(scenario.c_str(), "w");
    if (f == nullptr) return 1;
    std::fputs(bench::labScenario(1, 16).c_str(), f);
    std::fclose(f);
    LabProcess lab;
    if (!lab.start(scenario)) {
        std::fprintf(stderr, "quro-lab did not start (%s)\n", QURO_LAB_BINARY);
        return 1;
    }

    ProxyInfo proxy;
    std::memset(&proxy, 0, sizeof(proxy));
    PortalAddrs portals = bench::portalList({static_cast<std::uint16_t>(lab.port)});
    if (QURO_InitInstance(&proxy, &portals, 'A', 0) != 0) return 1;
    f = std::fopen(kCust, "w");
    std::fputs("01", f);
    std::fclose(f);

    // Every tenth call resolves the centre code afresh (portal lookup,
    // gateway login and centre code, file rewritten), the others use the
    // file: both roads run throughout.
    long failures = 0;
    Snapshot early{};
    for (long i = 1; i <= queries; ++i) {
        SwitchList rec;
        std::memset(&rec, 0, sizeof(rec));
        const std::int32_t qry = i % 10 == 0 ? 1 : 0;
        if (QURO_GetSwitchList(kCust, 2, &rec, 3000, 0, 0, qry) != 0 || rec.number != 16)
            ++failures;
        if (i == kEarly) early = snapshot();
        if (i % 10000 == 0) std::fprintf(stderr, "memory: %ld queries\n", i);
    }
    const Snapshot late = snapshot();
    QURO_ExitInstance();

    const long grow = late.rssKb - early.rssKb;
    std::string n = std::to_string(queries);  // with thousands separators
    for (int i = static_cast<int>(n.size()) - 3; i > 0; i -= 3)
        n.insert(static_cast<std::size_t>(i), ",");
    bench::reportRow("Memory", "resident memory after 1,000 queries",
                     bench::fmt("%ld KiB", early.rssKb), "", "-");
    bench::reportRow("Memory", "resident memory after " + n + " queries",
                     bench::fmt("%ld KiB", late.rssKb), "", "-");
    bench::reportRow("Memory", "growth from 1,000 to " + n + " queries",
                     bench::fmt("%ld KiB", grow), "< 1 MB", grow < 1024 ? "met" : "not met");
    bench::reportRow("Memory", "threads after 1,000 / " + n + " queries",
                     bench::fmt("%d / %d", early.threads, late.threads), "no growth",
                     late.threads <= early.threads ? "met" : "not met");
    bench::reportRow("Memory", "open descriptors after 1,000 / " + n + " queries",
                     bench::fmt("%d / %d", early.fds, late.fds), "no growth",
                     late.fds <= early.fds ? "met" : "not met");
    bench::reportRow("Memory", "failed queries", std::to_string(failures), "0",
                     failures == 0 ? "met" : "not met");
    return bench::writeReport(report) && failures == 0 ? 0 : 1;
}
