// Follows the run log while the library writes it, so that every line gets
// the time at which it appeared (milliseconds; the log's own stamps have
// whole seconds). The library flushes each line as it writes it.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "explain/run_log_lines.h"

namespace quroquery {

using quroexplain::StampedLine;

class LogFollower {
public:
    explicit LogFollower(std::string path);
    ~LogFollower();
    LogFollower(const LogFollower&) = delete;
    LogFollower& operator=(const LogFollower&) = delete;

    // Milliseconds since the follower was made: the clock of the stamps.
    long now() const;
    // Stops following, reads what is left and returns every line. Lines
    // first seen after `latestMs` (when given: the moment the call
    // returned, which wrote them) get that stamp, not the later one.
    std::vector<StampedLine> finish(long latestMs = -1);

private:
    void poll();
    void run();

    std::string path_;
    long start_ = 0;
    long offset_ = 0;
    std::string partial_;
    std::vector<StampedLine> lines_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace quroquery
