// Pieces shared by the benchmarks: an in-process quro-lab, the plain client
// that is the baseline of every network figure, the answers and requests the
// benchmarks use, robust statistics, process figures and the report rows
// that scripts/bench collects into docs/performance.md.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "morv_encode.h"
#include "zmquro.h"

namespace qurolab {
class Lab;
}

namespace bench {

// A fresh temporary directory, made the working directory for its lifetime
// (the library writes its run log and centre-code files there) and removed
// with everything in it at the end.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    bool ok() const { return !path_.empty(); }

private:
    std::string path_;
    std::string previous_;
};

// The scenario every network figure uses: `portals` portals, each answering
// centre "01" with `listed` gateways (the first is the lab's gateway 0, the
// others addresses that are never connected) under a two-pair strategy and
// the type-6 lookup with gateway 0; one gateway that gives every customer
// centre "01".
std::string labScenario(int portals, int listed);

// A quro-lab inside this process, on ephemeral loopback ports.
class LabHost {
public:
    explicit LabHost(const std::string& scenarioJson);
    ~LabHost();
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    std::uint16_t portal(int i) const;
    std::uint16_t gateway(int i) const;
    // The lab records every request; the benchmarks drop the record now and
    // then so that it does not grow with the run.
    void clearReceived();

private:
    std::unique_ptr<qurolab::Lab> lab_;
    bool ok_ = false;
    std::string error_;
};

// Portal list of `n` entries on 127.0.0.1 with the given ports.
PortalAddrs portalList(const std::vector<std::uint16_t>& ports);

// The baseline: the same round trips as the library's, with plain blocking
// sockets and the codec's four entry points, and nothing else. One object
// is one connection at a time.
//
// With `contractIo` it also makes the system calls that the library's
// contract prescribes for a connection and that a plain client need not:
// both socket time-outs, the bounded connect (non-blocking connect, a wait
// for it, SO_ERROR, back to blocking) and the switch to blocking mode before
// the key exchange and before each request. That is the I/O floor of the
// library's road, without any of its logic.
class PlainClient {
public:
    explicit PlainClient(bool contractIo = false) : contractIo_(contractIo) {}
    ~PlainClient() { close(); }
    PlainClient(const PlainClient&) = delete;
    PlainClient& operator=(const PlainClient&) = delete;

    // connect() to 127.0.0.1:port, receive time-out, key exchange.
    bool open(std::uint16_t port, int timeoutMs = 3000);
    // One encoded request and its decoded answer (2048 bytes, NUL-terminated).
    bool request(const char* text, char* answer);
    void close();

private:
    // With the contract's I/O: both time-outs and the bounded connect.
    bool contractIo_;
    int fd_ = -1;
    std::int32_t codecState_ = MORV_STATE_INITIAL;
    std::int32_t requestNo_ = 0;
    char answerKey_[33] = {};
    char requestKey_[33] = {};
    char frame_[1024];
    char acc_[2048];
};

// The file I/O of the contract, as plainly as it can be done: reading a
// customer's centre-code file (open without waiting, the fstat that keeps
// it to regular files, one read, close), writing one the same way, and
// flushed run-log lines, each a single write call.
bool readCodeFile(const char* custNo, char* code, int size);
bool writeCodeFile(const char* custNo, const char* code);
class LineSink {
public:
    explicit LineSink(const char* path);
    ~LineSink();
    LineSink(const LineSink&) = delete;
    LineSink& operator=(const LineSink&) = delete;
    bool ok() const { return fd_ >= 0; }
    // `lines` write calls of `bytes` in all.
    void write(int lines, int bytes) const;

private:
    int fd_ = -1;
};

// The texts the library sends, for the baseline to send the same bytes.
std::string switchRequest(const char* custNo, std::uint16_t portalPort, int switchType,
                          const char* centre, char producer, int ipType);
std::string loginRequest(const char* custNo);
std::string centerCodeQuery(const char* custNo);

// Microseconds on the monotonic clock.
double nowUs();

// Samples of one figure; the median is what the report uses (robust to the
// scheduler's occasional long pause on a shared machine).
class Samples {
public:
    void reserve(std::size_t n) { v_.reserve(n); }
    void add(double x) { v_.push_back(x); }
    std::size_t size() const { return v_.size(); }
    double at(std::size_t i) const { return v_[i]; }
    double median() const;
    double percentile(double p) const;

private:
    std::vector<double> v_;
};

// Resident set in KiB (VmRSS) of this process. Its descriptors and threads
// are counted by the tests' helpers (support/resources.h, support/threads.h).
long residentKb();

// One row of the report: figure, measured value, target and verdict
// ("met", "not met", or "-" for figures without a target).
void reportRow(const std::string& section, const std::string& figure, const std::string& value,
               const std::string& target, const std::string& verdict);
// Appends the rows collected so far to `path` as tab-separated lines
// (section, figure, value, target, verdict); scripts/bench lays them out.
bool writeReport(const std::string& path);
// "--report=PATH" among the arguments (removed from them), or empty.
std::string takeReportArg(int* argc, char** argv);

std::string fmt(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace bench
