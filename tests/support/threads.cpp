/*
 * Polls a count until it comes down, against a deadline on the steady clock. countDownTo is the
 * plain loop; settledThreadCount runs it first and then watches for quiet itself.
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
    // Counted inside the throwaway thread, so that thread is in the number: 5 seen here makes 4
    // the target after the join.
    std::thread([&inside] { inside = processThreadCount(); }).join();
    if (inside < 0) return -1;
    // A joined thread may still be listed for a moment.
    int n = threadCountDownTo(inside - 1, 1000);
    const auto t0 = Clock::now();
    // A change either way restarts the quiet period, while t0 stays put, so a count that keeps
    // moving still ends the wait.
    auto changed = t0;
    while (n > floor && Clock::now() - changed < std::chrono::milliseconds(kQuietMs) &&
           Clock::now() - t0 < std::chrono::milliseconds(kSettleMaxMs)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        const int now = processThreadCount();
        if (now != n) changed = Clock::now();
        n = now;
    }
    return n;
}

int threadCountDownTo(int target, int ms) { return countDownTo(processThreadCount, target, ms); }

int countDownTo(const std::function<int()>& count, int target, int ms) {
    int n = count();
    const auto t0 = Clock::now();
    while (n > target && Clock::now() - t0 < std::chrono::milliseconds(ms)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        n = count();
    }
    return n;
}

}  // namespace testsupport
