#include "bench_support.h"

#include <arpa/inet.h>
#include <dirent.h>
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
#include "support/threads.h"

namespace bench {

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
    if (dir != nullptr && chdir(dir) == 0) path_ = dir;
}

ScratchDir::~ScratchDir() {
    if (path_.empty()) return;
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
        if (list.number == QURO_MAX_ADDRS) break;
        std::strcpy(list.entry[list.number].addr, "127.0.0.1");
        list.entry[list.number].port = p;
        ++list.number;
    }
    return list;
}

// ---- the plain client --------------------------------------------------------

bool PlainClient::open(std::uint16_t port, int timeoutMs) {
    close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd_ < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    if (contractIo_) {
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        int on = 1;
        ioctl(fd_, FIONBIO, &on);
        int err = 0;
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            pollfd p{fd_, POLLOUT, 0};
            socklen_t len = sizeof(err);
            if (::poll(&p, 1, timeoutMs) <= 0 ||
                getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
                err = -1;
            }
        }
        on = 0;
        ioctl(fd_, FIONBIO, &on);
        if (err != 0) {
            close();
            return false;
        }
    } else {
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            close();
            return false;
        }
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    }

    codecState_ = MORV_STATE_INITIAL;
    requestNo_ = 0;
    std::memset(requestKey_, 0, sizeof(requestKey_));
    int n = MORV_Encode(codecState_, requestNo_, MORV_KIND_HELLO, requestKey_, frame_, "");
    if (contractIo_) setBlocking();
    if (n <= 0 || ::send(fd_, frame_, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return false;
    ssize_t r = ::recv(fd_, acc_, sizeof(acc_), 0);
    if (r <= 0) return false;
    std::memset(answerKey_, 0, sizeof(answerKey_));
    std::strncpy(answerKey_, ZMQURO_INITIAL_ANSWER_KEY, sizeof(answerKey_) - 1);
    char work[16] = {};
    char out[64];
    std::int32_t len = static_cast<std::int32_t>(r);
    if (MORV_Decode(&codecState_, &requestNo_, work, answerKey_, out, acc_, &len) < 0) return false;
    std::memcpy(requestKey_, answerKey_, sizeof(requestKey_));
    return codecState_ == MORV_STATE_SESSION;
}

bool PlainClient::request(const char* text, char* answer) {
    ++requestNo_;
    int n = MORV_Encode(codecState_, requestNo_, MORV_KIND_REQUEST, requestKey_, frame_, text);
    if (contractIo_) setBlocking();
    if (n <= 0 || ::send(fd_, frame_, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return false;
    std::int32_t got = 0;
    for (;;) {
        ssize_t r = ::recv(fd_, acc_ + got, sizeof(acc_) - 1 - static_cast<size_t>(got), 0);
        if (r <= 0) return false;
        got += static_cast<std::int32_t>(r);
        char work[16] = {};
        std::int32_t len = got;
        std::int32_t d =
            MORV_Decode(&codecState_, &requestNo_, work, answerKey_, answer, acc_, &len);
        if (d == -1 || d == -2) {
            if (got >= static_cast<std::int32_t>(sizeof(acc_)) - 1) return false;
            continue;
        }
        return d >= 0;
    }
}

void PlainClient::setBlocking() {
    int off = 0;
    ioctl(fd_, FIONBIO, &off);
}

void PlainClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool readCodeFile(const char* custNo, char* code, int size) {
    std::FILE* f = std::fopen(custNo, "r");
    if (f == nullptr) return false;
    const bool ok = std::fgets(code, size, f) != nullptr;
    std::fclose(f);
    return ok;
}

bool writeCodeFile(const char* custNo, const char* code) {
    std::FILE* f = std::fopen(custNo, "w");
    if (f == nullptr) return false;
    const bool ok = std::fputs(code, f) >= 0;
    return std::fclose(f) == 0 && ok;
}

LineSink::LineSink(const char* path) {
    fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

LineSink::~LineSink() {
    if (fd_ >= 0) ::close(fd_);
}

void LineSink::write(int lines, int bytes) const {
    // Lines of the library's average length, time and thread prefix and line
    // feed included.
    char line[1100];
    const int len = lines > 0 ? std::min(static_cast<int>(sizeof(line)), bytes / lines) : 0;
    std::memset(line, 'x', sizeof(line));
    if (len > 0) line[len - 1] = '\n';
    for (int i = 0; i < lines && len > 0; ++i) {
        if (::write(fd_, line, static_cast<size_t>(len)) < 0) return;
    }
}

std::string switchRequest(const char* custNo, std::uint16_t portalPort, int switchType,
                          const char* centre, char producer, int ipType) {
    return fmt("R|9000|%s|127.0.0.1:%u|0|%d|%s|%c||%d|", custNo, portalPort, switchType, centre,
               producer, ipType);
}

std::string loginRequest(const char* custNo) {
    return fmt("R|5001||5001||P_zmquro|%s||127.0.0.1|||2|||", custNo);
}

std::string centerCodeQuery(const char* custNo) {
    return fmt("R|||5129||P_zmquro|%s||1||", custNo);
}

// ---- figures -----------------------------------------------------------------

double nowUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

double Samples::percentile(double p) const {
    if (v_.empty()) return 0.0;
    std::vector<double> s = v_;
    std::sort(s.begin(), s.end());
    std::size_t i = static_cast<std::size_t>(p * static_cast<double>(s.size() - 1) + 0.5);
    return s[std::min(i, s.size() - 1)];
}

double Samples::median() const { return percentile(0.5); }

long residentKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

int openFdCount() {
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    int n = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
    return n - 1;  // the directory stream's own descriptor
}

int threadCount() { return testsupport::processThreadCount(); }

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
    for (const Row& r : rows()) {
        std::fprintf(f, "%s\t%s\t%s\t%s\t%s\n", r.section.c_str(), r.figure.c_str(),
                     r.value.c_str(), r.target.c_str(), r.verdict.c_str());
    }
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
    argv[out] = nullptr;
    return path;
}

}  // namespace bench
