// Many caller threads at once: 8 threads, each with a customer of its own,
// make 500 queries against the lab (every 50th iteration resolves the
// centre code afresh with QURO_RestoralContext), and call
// QURO_GetErrorDescribe, which takes no lock, between them. Every result
// must be exactly right, the lab must have seen every request, and no
// thread may be left behind. The ThreadSanitizer build runs this too.
//
// The 4000 queries take about 1 s natively, 2 s under ThreadSanitizer and
// 9 s in the Windows build under Wine; ZMQURO_STRESS_QUERIES lowers the
// count per thread for hosts slower than that.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/clock.h"
#include "support/threads.h"
#include "support/lab_client.h"
#include "support/workdir.h"
#include "zmquro.h"

namespace {

using nlohmann::json;
using testsupport::LabClient;
using Target = LabClient::Target;

constexpr int kThreads = 8;
constexpr int kRestoralEvery = 50;

int queriesPerThread() {
    const char* env = std::getenv("ZMQURO_STRESS_QUERIES");
    const int n = env != nullptr ? std::atoi(env) : 0;
    return n > 0 ? n : 500;
}

// Three gateways that the strategy orders 1, 2, 0 for centre 01.
json scenario() {
    return json::parse(R"({
      "portals": [{
        "centers": {"01": {
          "gateways": [{"gateway": 0, "load": 120, "key": 1.5},
                       {"gateway": 1, "load": 40, "key": 2.0},
                       {"gateway": 2, "load": 300, "key": 1.0}],
          "strategy": [[100, 0.2], [500, 0.6]]}},
        "lookup": {"6": {"gateways": [{"gateway": 0, "load": 10}]}}
      }],
      "gateways": [{"customers": {"*": {"centerCode": "01"}}},
                   {"customers": {"*": {"centerCode": "01"}}},
                   {"customers": {"*": {"centerCode": "01"}}}]
    })");
}

// Every code's text, as a single caller reads it before the threads start.
std::vector<std::string> describeAll(const std::vector<std::int32_t>& codes) {
    std::vector<std::string> out;
    for (std::int32_t c : codes) {
        char buf[64];
        QURO_GetErrorDescribe(c, buf, sizeof(buf));
        out.emplace_back(buf);
    }
    return out;
}

TEST(Concurrency, EightThreadsOfQueriesRestoralsAndDescriptions) {
    if (LabClient::controlAddress() == nullptr) GTEST_SKIP() << "no lab (QURO_LAB_CONTROL)";
    LabClient lab;
    ASSERT_TRUE(lab.ok()) << lab.error();
    ASSERT_TRUE(lab.load(scenario())) << lab.error();
    testsupport::ScopedWorkDir dir;
    const int perThread = queriesPerThread();

    std::vector<std::string> customers;
    for (int t = 0; t < kThreads; ++t) {
        customers.push_back("9" + std::to_string(t) + "0");
        testsupport::writeFile(customers.back(), "01");
    }
    const std::string expected[] = {"127.0.0.1:" + std::to_string(lab.gateways()[1]),
                                    "127.0.0.1:" + std::to_string(lab.gateways()[2]),
                                    "127.0.0.1:" + std::to_string(lab.gateways()[0])};
    std::vector<std::int32_t> codes;
    for (std::int32_t c = -1; c <= QURO_ERR_INVALID_ARGUMENT + 1; ++c) {
        if (c == 1) c = QURO_ERR_WSASTARTUP;
        codes.push_back(c);
    }
    const std::vector<std::string> texts = describeAll(codes);

    PortalAddrs portals;
    std::memset(&portals, 0, sizeof(portals));
    portals.number = 1;
    std::strcpy(portals.entry[0].addr, "127.0.0.1");
    portals.entry[0].port = lab.portals()[0];
    ProxyInfo proxy;
    std::memset(&proxy, 0, sizeof(proxy));
    const int floor = testsupport::settledThreadCount();
    // The run log stays off: 4000 queries would write some 200 000 lines.
    ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 0), 0);
    // One query from a thread of its own before counting, so that helper
    // threads a runtime starts for sockets or threads (Wine's) are already
    // there; the start-up's warm-up listener is waited for.
    std::thread([&] {
        SwitchList rec{};
        QURO_GetSwitchList(customers[0].c_str(), 2, &rec, 1000, 0, 0, 0);
    }).join();
    const int threadsBefore = testsupport::settledThreadCount(floor);

    std::atomic<int> wrong{0};
    std::mutex firstMu;
    std::string first;  // the first wrong result, for the failure message
    auto fail = [&](const std::string& what) {
        if (wrong.fetch_add(1) == 0) {
            std::lock_guard<std::mutex> g(firstMu);
            first = what;
        }
    };
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const char* custNo = customers[static_cast<std::size_t>(t)].c_str();
            for (int i = 0; i < perThread; ++i) {
                if (i % kRestoralEvery == kRestoralEvery - 1) {
                    const std::int32_t r = QURO_RestoralContext(custNo);
                    if (r != 0) fail(std::string(custNo) + " restoral: " + std::to_string(r));
                }
                SwitchList rec;
                std::memset(&rec, 0x5A, sizeof(rec));
                const std::int32_t r = QURO_GetSwitchList(custNo, 2, &rec, 1000, 0, 0, 0);
                if (r != 0 || rec.number != 3) {
                    fail(std::string(custNo) + " query " + std::to_string(i) + ": code " +
                         std::to_string(r) + ", " + std::to_string(rec.number) + " gateways");
                    continue;
                }
                for (int g = 0; g < 3; ++g) {
                    const std::string got =
                        std::string(rec.entry[g].addr) + ":" + std::to_string(rec.entry[g].port);
                    if (got != expected[g]) fail(std::string(custNo) + " gateway " + got);
                }
                if (static_cast<unsigned char>(rec.entry[3].addr[0]) != 0x5A) {
                    fail(std::string(custNo) + " wrote past the count");
                }
                const std::size_t k = static_cast<std::size_t>(i + t) % codes.size();
                char buf[64];
                QURO_GetErrorDescribe(codes[k], buf, sizeof(buf));
                if (texts[k] != buf) fail("text of " + std::to_string(codes[k]));
            }
        });
    }
    for (std::thread& th : threads) th.join();
    const long long ms = testsupport::msSince(t0);
    std::printf("%d queries in %lld ms\n", kThreads * perThread, ms);
    EXPECT_EQ(wrong.load(), 0) << first;

    // The lab saw every gateway-list request: the queries, and one lookup
    // per restoral.
    const int restorals = kThreads * (perThread / kRestoralEvery);
    std::vector<std::string> got;
    ASSERT_TRUE(lab.received(Target::Portal, 0, &got)) << lab.error();
    EXPECT_EQ(static_cast<int>(got.size()), 1 + kThreads * perThread + restorals);
    for (const std::string& c : customers) EXPECT_EQ(testsupport::readFile(c), "01");

    QURO_ExitInstance();
    if (threadsBefore >= 0) {
        EXPECT_LE(testsupport::threadCountDownTo(threadsBefore, 5000), threadsBefore);
    }
}

}  // namespace
