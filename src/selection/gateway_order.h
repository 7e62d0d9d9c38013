// The portal's load strategy and the order of the gateways it is applied
// to: each gateway weighed by its load class, the list ordered best first
// and cut to the 16 a caller's record holds.
#pragma once

#include <cstdint>
#include <vector>

#include "selection/switch_info.h"

namespace zmq {

// One load class: a gateway whose load is at most `threshold` (signed) gets
// `weight`, unless an earlier pair in the answer's order already matched.
struct StrategyPair {
    std::int32_t threshold;
    float weight;
};

// Weights every gateway (strategyWeight of its load; its load itself when the
// strategy is empty), orders the list (see orderKey in the source) and
// keeps the first 16.
void strategyCalculate(std::vector<SwitchInfo>& list, const std::vector<StrategyPair>& strategy);

// The weight of the first pair, in the answer's order, whose threshold is at
// least `load`; 1.0 when none is. The pairs are not sorted first.
float strategyWeight(std::int32_t load, const std::vector<StrategyPair>& strategy);

}  // namespace zmq
