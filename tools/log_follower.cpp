// Following the run log (see log_follower.h).
#include "log_follower.h"

#include <chrono>
#include <cstdio>

#include "platform/platform.h"

namespace quroquery {

namespace {

long steadyMs() {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
}

// How often the file is looked at: the resolution of the step times.
constexpr int kPollMs = 2;

}  // namespace

LogFollower::LogFollower(std::string path) : path_(std::move(path)), start_(steadyMs()) {
    thread_ = std::thread([this] { run(); });
}

LogFollower::~LogFollower() {
    if (thread_.joinable()) finish();
}

long LogFollower::now() const { return steadyMs() - start_; }

void LogFollower::run() {
    while (!stop_.load()) {
        poll();
        plat::sleepMs(kPollMs);
    }
}

// Reads what was added since the last look; whole lines are stamped now.
// A file that became shorter was emptied by a new start-up: read afresh.
void LogFollower::poll() {
    std::FILE* f = std::fopen(path_.c_str(), "rb");
    if (f == nullptr) return;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    if (size < offset_) {
        offset_ = 0;
        partial_.clear();
    }
    std::fseek(f, offset_, SEEK_SET);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) {
        partial_.append(buf, n);
        offset_ += static_cast<long>(n);
    }
    std::fclose(f);
    quroexplain::takeLogLines(&partial_, now(), &lines_);
}

std::vector<StampedLine> LogFollower::finish(long latestMs) {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    poll();
    if (latestMs >= 0) {
        for (StampedLine& l : lines_) l.ms = l.ms > latestMs ? latestMs : l.ms;
    }
    return std::move(lines_);
}

}  // namespace quroquery
