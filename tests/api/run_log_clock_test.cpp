// The run log's time prefix against the clock, through the exported calls:
// every line a call writes carries the local time of day of that call (read
// just before and just after it) and the identifier of the thread that made
// the call. One thread's calls in two different seconds show that the
// prefix follows the clock from line to line; a second thread's call shows
// that it carries its writer's identifier. (The shape of the prefix and the
// rest of each line are the run-log expectations' work, tests/runlog.)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/closed_port.h"
#include "support/records.h"
#include "support/workdir.h"
#include "zmquro.h"

namespace {

// Seconds since midnight, local time.
int secondOfDay() {
    int h = 0, m = 0, s = 0;
    plat::localTimeOfDay(&h, &m, &s);
    return (h * 60 + m) * 60 + s;
}

std::string clockText(int t) {
    char text[16];
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
    return text;
}

// The lines of the run log after the first `from`, without line ends.
std::vector<std::string> logLinesFrom(std::size_t from) {
    const std::vector<std::string> lines = testsupport::logLines();
    return std::vector<std::string>(lines.begin() + static_cast<long>(std::min(from, lines.size())),
                                    lines.end());
}

// Whether `t` lies in [from, to], which may pass midnight.
bool within(int t, int from, int to) {
    return from <= to ? t >= from && t <= to : t >= from || t <= to;
}

struct Call {
    int from, to;  // the clock just before and just after it
    int tid;       // the calling thread
    std::size_t lines = 0;
};

// Every line of a call (an empty one belongs to the line before it) begins
// with a time of its clock window and its thread's identifier.
void expectStamped(const std::vector<std::string>& lines, const Call& c, const char* what) {
    const std::string tid = " tid:" + std::to_string(c.tid) + "  ";
    int stamped = 0;
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        ++stamped;
        ASSERT_GE(line.size(), 8u + tid.size()) << what << ": " << line;
        int h = -1, m = -1, s = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "%2d:%2d:%2d", &h, &m, &s), 3) << what << ": " << line;
        const int t = (h * 60 + m) * 60 + s;
        EXPECT_TRUE(within(t, c.from, c.to)) << what << ": " << line << " is not between "
                                             << clockText(c.from) << " and " << clockText(c.to);
        EXPECT_EQ(line.substr(8, tid.size()), tid) << what << ": " << line;
    }
    EXPECT_GE(stamped, 3) << what << " wrote too few lines to tell";
}

template <typename Body>
Call timed(Body body) {
    Call c;
    c.tid = plat::currentThreadId();
    c.from = secondOfDay();
    body();
    c.to = secondOfDay();
    return c;
}

TEST(RunLogClock, EveryLineCarriesTheTimeAndThreadOfItsCall) {
    testsupport::ScopedWorkDir dir;
    testsupport::writeFile("801", "01");
    ProxyInfo proxy;
    std::memset(&proxy, 0, sizeof(proxy));
    // One portal that refuses: no probe thread, and each query fails at once.
    PortalAddrs portals = testsupport::portalList({{"127.0.0.1", testsupport::closedPort()}});
    SwitchList list;
    const auto query = [&list] { QURO_GetSwitchList("801", 2, &list, 1000, 0, 0, 0); };

    const Call start = timed([&] { ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), 0); });
    std::size_t seen = logLinesFrom(0).size();
    expectStamped(logLinesFrom(0), start, "the start-up");

    // The same thread once the second has changed: its lines must have
    // followed the clock.
    const int last = start.to;
    for (int i = 0; i < 300 && secondOfDay() == last; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(secondOfDay(), last) << "the clock did not move";
    const Call later = timed(query);
    expectStamped(logLinesFrom(seen), later, "a query a second later, on the same thread");
    EXPECT_NE(later.from, start.to);
    seen += logLinesFrom(seen).size();

    Call other;
    std::thread t([&] { other = timed(query); });
    t.join();
    EXPECT_NE(other.tid, start.tid);
    expectStamped(logLinesFrom(seen), other, "a query on another thread");
    seen += logLinesFrom(seen).size();

    const Call stop = timed([] { QURO_ExitInstance(); });
    expectStamped(logLinesFrom(seen), stop, "the shutdown");
}

}  // namespace
