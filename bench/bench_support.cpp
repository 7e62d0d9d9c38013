/*
 * Sets up the surroundings of a benchmark run and gathers its results. A scratch working directory
 * and an in-process lab fed with generated scenario JSON provide the setting, and the lab's ports
 * go into a portal list for the library. Timings are reduced to percentiles. Results pass through
 * reportRow into one process-wide list, which writeReport later appends to the file that
 * takeReportArg took from the command line.
 */
#include "bench_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "lab/config.h"
#include "lab/lab.h"
#include "morv_encode.h"

namespace bench {

// Text beyond 511 characters is cut without notice, so longer strings have to be joined from
// several calls, as labScenario does.
std::string fmt(const char* format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    return buf;
}

ScratchDir::ScratchDir() {
    char cwd[4096];
    if (getcwd(cwd, sizeof(cwd)) != nullptr) previous_ = cwd;
    char tmpl[] = "/tmp/zmquro-bench-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    // path_ is set only once the directory has also been entered, so ok() vouches for both steps.
    if (dir != nullptr && chdir(dir) == 0) path_ = dir;
}

ScratchDir::~ScratchDir() {
    if (path_.empty()) return;
    // Leave the directory before deleting it; if the way back fails, it stays on disk.
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string labScenario(int portals, int listed) {
    std::string gateways;
    for (int g = 0; g < listed; ++g) {
        if (g > 0) gateways += ",";
        // Loads spread over both strategy classes and beyond, so that the
        // ordering has work to do.
        const int load = 30 + (g * 37) % 700;
        if (g == 0) {
            gateways +=
                fmt(R"({"gateway": 0, "aux": "sh-a:1", "value": 1, "load": %d, "key": 1.5})", load);
        } else {
            gateways += fmt(R"({"address": "10.1.%d.%d:%d", "aux": "sh-%d:%d", "value": 1,)"
                            R"( "load": %d, "key": %d.5})",
                            g / 200, 1 + g % 200, 7000 + g, g, g, load, g % 4);
        }
    }
    const std::string portal = R"({"centers": {"01": {"gateways": [)" + gateways +
                               R"(], "strategy": [[100, 0.2], [500, 0.6]]}},)"
                               R"( "lookup": {"6": {"gateways": [{"gateway": 0, "load": 10}]}}})";
    std::string list;
    for (int p = 0; p < portals; ++p) list += (p > 0 ? "," : "") + portal;
    return R"({"portals": [)" + list +
           R"(], "gateways": [{"customers": {"*": {"centerCode": "01"}}}]})";
}

LabHost::LabHost(const std::string& scenarioJson) {
    qurolab::Config config;
    // On a parse error lab_ stays null, so check ok() before calling portal(), gateway() or
    // clearReceived().
    if (!qurolab::parseConfigText(scenarioJson, "bench", &config, &error_)) return;
    lab_ = std::make_unique<qurolab::Lab>(std::move(config));
    ok_ = lab_->start(&error_);
}

LabHost::~LabHost() = default;

std::uint16_t LabHost::portal(int i) const {
    return lab_->port(qurolab::Target::Portal, static_cast<std::size_t>(i));
}

std::uint16_t LabHost::gateway(int i) const {
    return lab_->port(qurolab::Target::Gateway, static_cast<std::size_t>(i));
}

void LabHost::clearReceived() { lab_->clearReceived(); }

PortalAddrs portalList(const std::vector<std::uint16_t>& ports) {
    PortalAddrs list;
    std::memset(&list, 0, sizeof(list));
    for (std::uint16_t p : ports) {
        // Ports beyond QURO_MAX_ADDRS are dropped silently.
        if (list.number == QURO_MAX_ADDRS) break;
        std::strcpy(list.entry[list.number].addr, "127.0.0.1");
        list.entry[list.number].port = p;
        ++list.number;
    }
    return list;
}

// ---- figures -----------------------------------------------------------------

double nowUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

double Samples::percentile(double p) const {
    if (v_.empty()) return 0.0;
    // Sorting a copy keeps at() in the order the samples were added.
    std::vector<double> s = v_;
    std::sort(s.begin(), s.end());
    // p is a fraction from 0 to 1, rounded to the nearest rank: the median of four samples is
    // index 0.5 * 3 + 0.5 = 2, the upper middle one, with no averaging.
    std::size_t i = static_cast<std::size_t>(p * static_cast<double>(s.size() - 1) + 0.5);
    return s[std::min(i, s.size() - 1)];
}

double Samples::median() const { return percentile(0.5); }

long residentKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // strtol skips the padding after the six-character label and stops at the unit.
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// ---- report ------------------------------------------------------------------

namespace {

struct Row {
    std::string section, figure, value, target, verdict;
};

std::vector<Row>& rows() {
    static std::vector<Row> r;
    return r;
}

}  // namespace

void reportRow(const std::string& section, const std::string& figure, const std::string& value,
               const std::string& target, const std::string& verdict) {
    rows().push_back(Row{section, figure, value, target, verdict});
    std::fprintf(stderr, "report: %s | %s | %s | %s | %s\n", section.c_str(), figure.c_str(),
                 value.c_str(), target.c_str(), verdict.c_str());
}

bool writeReport(const std::string& path) {
    if (path.empty()) return true;
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (f == nullptr) return false;
    // The rows are not cleared, so a second call would append them again.
    for (const Row& r : rows()) {
        std::fprintf(f, "%s\t%s\t%s\t%s\t%s\n", r.section.c_str(), r.figure.c_str(),
                     r.value.c_str(), r.target.c_str(), r.verdict.c_str());
    }
    // Buffered output may fail only when flushed here, so the result of closing counts.
    return std::fclose(f) == 0;
}

std::string takeReportArg(int* argc, char** argv) {
    std::string path;
    int out = 1;
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp(argv[i], "--report=", 9) == 0) {
            path = argv[i] + 9;
        } else {
            argv[out++] = argv[i];
        }
    }
    *argc = out;
    // Keeps argv null-terminated after the remaining arguments have moved down; with several
    // report options the last one wins.
    argv[out] = nullptr;
    return path;
}

}  // namespace bench
