// The state table of the exported calls, without any peer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "support/workdir.h"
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

TEST(StateTable, ConcurrentCallersAreSerialised) {
    // Many threads hammer the exported calls before start-up; the API lock
    // serialises them and every answer is the state table's.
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

}  // namespace
