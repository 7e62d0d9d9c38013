// The state table of the exported calls, without any peer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/workdir.h"
#include "log/messages.h"
#include "zmquro.h"

namespace {

using testsupport::fileExists;
using testsupport::ScopedWorkDir;

SwitchList filledRecord() {
    SwitchList s;
    std::memset(&s, 0x5A, sizeof(s));
    return s;
}

TEST(StateTable, QueriesBeforeStartUpAnswerNotStartedAndTouchNothing) {
    ScopedWorkDir dir;
    SwitchList rec = filledRecord();
    const SwitchList before = rec;
    EXPECT_EQ(QURO_GetSwitchList("801", 2, &rec, 3000, 0, 0, 0), QURO_ERR_NOT_STARTED);
    EXPECT_EQ(std::memcmp(&rec, &before, sizeof(rec)), 0);
    EXPECT_EQ(QURO_RestoralContext("801"), QURO_ERR_NOT_STARTED);
    EXPECT_FALSE(fileExists("zmqurolog.txt"));
    EXPECT_FALSE(fileExists("801"));
}

TEST(StateTable, ExitWithoutStartAndTwiceDoesNothing) {
    QURO_ExitInstance();
    QURO_ExitInstance();
    SwitchList rec = filledRecord();
    EXPECT_EQ(QURO_GetSwitchList("801", 2, &rec, 3000, 0, 0, 0), QURO_ERR_NOT_STARTED);
}

TEST(StateTable, NullRecordsForInitAreRefused) {
    ProxyInfo proxy{};
    PortalAddrs portals{};
    EXPECT_EQ(QURO_InitInstance(nullptr, &portals, 'A', 0), QURO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(QURO_InitInstance(&proxy, nullptr, 'A', 0), QURO_ERR_INVALID_ARGUMENT);
    SwitchList rec = filledRecord();
    EXPECT_EQ(QURO_GetSwitchList("801", 2, &rec, 3000, 0, 0, 0), QURO_ERR_NOT_STARTED);
}

TEST(StateTable, ConcurrentCallersBeforeStartUpAllAnswerNotStarted) {
    // Many threads hammer the exported calls before start-up; every answer
    // is the state table's.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&wrong] {
            for (int i = 0; i < 200; ++i) {
                SwitchList rec{};
                if (QURO_GetSwitchList("801", 2, &rec, 1000, 0, 0, 0) != QURO_ERR_NOT_STARTED) {
                    ++wrong;
                }
                if (QURO_RestoralContext("801") != QURO_ERR_NOT_STARTED) ++wrong;
                QURO_ExitInstance();
                char buf[32];
                QURO_GetErrorDescribe(0x1018, buf, sizeof(buf));
                if (buf[0] == 0) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// One line of the raw run log: "HH:MM:SS tid:N  message".
struct LogLine {
    std::string tid;
    std::string message;
};

std::vector<LogLine> rawLog() {
    std::vector<LogLine> out;
    std::istringstream in(testsupport::readFile("zmqurolog.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t tid = line.find(" tid:");
        const std::size_t gap = line.find("  ", tid == std::string::npos ? 0 : tid);
        if (tid == std::string::npos || gap == std::string::npos) continue;  // blank line
        out.push_back({line.substr(tid + 5, gap - tid - 5), line.substr(gap + 2)});
    }
    return out;
}

TEST(StateTable, ConcurrentCallersAreSerialised) {
    // Started, with no portal: every query and restoral runs its whole road
    // (centre-code file, resolution, portal connection) on the calling
    // thread and writes a dozen log lines on the way. Under the API lock
    // one call's lines never mix with another's; without it they would.
    ScopedWorkDir dir;
    ProxyInfo proxy{};
    PortalAddrs portals{};
    ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), 0);
    SwitchList rec{};
    const std::int32_t queryCode = QURO_GetSwitchList("800", 2, &rec, 1000, 0, 0, 0);
    const std::int32_t restoralCode = QURO_RestoralContext("800");
    ASSERT_NE(queryCode, QURO_ERR_NOT_STARTED);

    constexpr int kThreads = 8, kCalls = 40;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&wrong, t, queryCode, restoralCode] {
            const std::string custNo = "81" + std::to_string(t);
            for (int i = 0; i < kCalls; ++i) {
                SwitchList r{};
                if (QURO_GetSwitchList(custNo.c_str(), 2, &r, 1000, 0, 0, 0) != queryCode) ++wrong;
                if (QURO_RestoralContext(custNo.c_str()) != restoralCode) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    QURO_ExitInstance();
    EXPECT_EQ(wrong.load(), 0);

    // Every call is one run of lines from its first to its "finish" line,
    // all of one thread, naming only that thread's customer.
    std::map<std::string, std::string> custOfTid;
    int calls = 0;
    const LogLine* open = nullptr;
    for (const LogLine& l : rawLog()) {
        const bool starts = l.message == zmq::logText(zmq::LogId::ApiQueryBegin) ||
                            l.message == zmq::logText(zmq::LogId::ApiRestoralBegin);
        const bool ends = l.message == "QURO_GetSwitchList() ... ... finish" ||
                          l.message == "QURO_RestoralContext() ... ... finish";
        if (starts) {
            ASSERT_EQ(open, nullptr) << "a call began inside another's lines: " << l.message;
            open = &l;
            ++calls;
            continue;
        }
        if (open == nullptr) continue;  // start-up and shutdown
        ASSERT_EQ(l.tid, open->tid) << "thread " << l.tid << " wrote into a call of thread "
                                    << open->tid << ": " << l.message;
        const std::string arg = "input Arg:CustNo...";
        if (l.message.rfind(arg, 0) == 0) {
            std::string& cust = custOfTid[l.tid];
            if (cust.empty()) cust = l.message.substr(arg.size());
            EXPECT_EQ(l.message.substr(arg.size()), cust) << "thread " << l.tid;
        }
        if (ends) open = nullptr;
    }
    EXPECT_EQ(open, nullptr);
    EXPECT_EQ(calls, 2 + 2 * kThreads * kCalls);
}

}  // namespace
