/*
 * Polls the process's thread count until it reaches a target or stops changing, timed by a steady
 * clock.
 */
#include "support/threads.h"

#include <chrono>
#include <thread>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollMs = 20;
constexpr int kQuietMs = 500;
constexpr int kSettleMaxMs = 8000;

}  // namespace

int settledThreadCount(int floor) {
    int inside = -1;
    std::thread([&inside] { inside = processThreadCount(); }).join();
    // The count was taken inside the throwaway thread and includes it: 4 inside means waiting for
    // 3.
    if (inside < 0) return -1;
    // A joined thread may still be listed for a moment.
    int n = threadCountDownTo(inside - 1, 1000);
    const auto t0 = Clock::now();
    auto changed = t0;
    // Each change restarts the 500 ms quiet period; the 8 s limit ends the wait even if the count
    // keeps changing.
    while (n > floor && Clock::now() - changed < std::chrono::milliseconds(kQuietMs) &&
           Clock::now() - t0 < std::chrono::milliseconds(kSettleMaxMs)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        const int now = processThreadCount();
        if (now != n) changed = Clock::now();
        n = now;
    }
    return n;
}

int threadCountDownTo(int target, int ms) {
    int n = processThreadCount();
    const auto t0 = Clock::now();
    while (n > target && Clock::now() - t0 < std::chrono::milliseconds(ms)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        n = processThreadCount();
    }
    return n;
}

}  // namespace testsupport
