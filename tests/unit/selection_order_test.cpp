// strategyCalculate against the plain definition of its order: a stable sort
// of the whole list by (weight, secondaryKey), NaN last, cut to 16. Lists of
// every length around the cut, with many ties, infinities and NaNs, from a
// fixed seed so that a failure repeats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "selection/answer_parser.h"

namespace {

bool keyLess(float a, float b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

bool reference(const zmq::SwitchInfo& a, const zmq::SwitchInfo& b) {
    if (keyLess(a.weight, b.weight)) return true;
    if (keyLess(b.weight, a.weight)) return false;
    return keyLess(a.secondaryKey, b.secondaryKey);
}

TEST(SelectionOrder, MatchesAStableSortCutTo16) {
    const float kNan = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    const float keys[] = {0.0f, -0.0f, 1.5f, 2.0f, -3.0f, kInf, -kInf, kNan};
    const std::vector<zmq::StrategyPair> strategies[] = {
        {},
        {{100, 0.2f}, {500, 0.6f}},
        {{50, kNan}, {300, 0.5f}, {600, 0.5f}},
    };
    std::mt19937 rng(20240611);
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 64u, 100u, 257u}) {
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " round=" << round);
            std::vector<zmq::SwitchInfo> list(n, zmq::SwitchInfo{});
            for (std::size_t i = 0; i < n; ++i) {
                list[i].port = static_cast<std::int32_t>(i);  // identifies the gateway
                list[i].load = static_cast<std::int32_t>(rng() % 8) * 100 - 100;
                list[i].secondaryKey = keys[rng() % (sizeof(keys) / sizeof(keys[0]))];
            }
            const auto& strategy = strategies[round % 3];
            std::vector<zmq::SwitchInfo> want = list;
            for (zmq::SwitchInfo& s : want) {
                s.weight = strategy.empty() ? static_cast<float>(s.load)
                                            : zmq::strategyWeight(s.load, strategy);
            }
            std::stable_sort(want.begin(), want.end(), reference);
            if (want.size() > 16) want.resize(16);

            zmq::strategyCalculate(list, strategy);
            ASSERT_EQ(list.size(), want.size());
            for (std::size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(list[i].port, want[i].port) << "position " << i;
            }
        }
    }
}

}  // namespace
