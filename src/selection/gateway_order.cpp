#include "selection/gateway_order.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "zmquro.h"

namespace zmq {

namespace {

constexpr std::size_t kMaxGateways = QURO_MAX_ADDRS;

// A key of the gateway order as an unsigned integer: numbers by their
// value, -0 as +0, every NaN (a peer may send "nan") above every number,
// +inf included, and equal to every other NaN.
std::uint32_t floatKey(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude > 0x7F800000u) return 0xFFFFFFFFu;  // a NaN
    if (magnitude == 0) return 0x80000000u;           // -0 and +0
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// The gateway order, best first, as one integer: `weight` ascending
// decides; when the weights are equal as keys, `secondaryKey` ascending
// decides (both as floatKey has them). Gateways with equal keys are not
// ordered here: both sorts below keep them in the order of the answer.
std::uint64_t orderKey(const SwitchInfo& s) {
    return (static_cast<std::uint64_t>(floatKey(s.weight)) << 32) | floatKey(s.secondaryKey);
}

// Up to 16 gateways, ordered in place by an insertion sort, which is
// stable (std::stable_sort would take a merge buffer from the heap for
// them). Positions are sorted, by one integer key each (see orderKey), not
// the gateways themselves, which then move once.
void orderShortList(std::vector<SwitchInfo>& list) {
    std::uint8_t order[kMaxGateways];
    std::uint64_t key[kMaxGateways];
    const std::size_t n = list.size();
    bool moved = false;
    for (std::size_t i = 0; i < n; ++i) {
        key[i] = orderKey(list[i]);
        std::size_t j = i;
        for (; j > 0 && key[i] < key[order[j - 1]]; --j) {
            order[j] = order[j - 1];
            moved = true;
        }
        order[j] = static_cast<std::uint8_t>(i);
    }
    if (!moved) return;
    // Place i takes gateway order[i]: each cycle of the permutation is
    // followed once, every gateway moved once (and one per cycle through
    // `held`).
    bool placed[kMaxGateways] = {};
    for (std::size_t start = 0; start < n; ++start) {
        if (placed[start] || order[start] == start) continue;
        const SwitchInfo held = list[start];
        std::size_t to = start;
        while (order[to] != start) {
            list[to] = list[order[to]];
            placed[to] = true;
            to = order[to];
        }
        list[to] = held;
        placed[to] = true;
    }
}

// A longer list keeps only its best 16, so only those are put in order, by
// position in the answer where their keys are equal: the same 16 in the
// same order as a stable sort of the whole list.
void keepBest(std::vector<SwitchInfo>& list) {
    struct Place {
        std::uint64_t key;
        std::size_t at;  // in the answer
        bool operator<(const Place& o) const { return key != o.key ? key < o.key : at < o.at; }
    };
    std::vector<Place> order(list.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = Place{orderKey(list[i]), i};
    std::partial_sort(order.begin(), order.begin() + kMaxGateways, order.end());
    std::vector<SwitchInfo> best;
    best.reserve(kMaxGateways);
    for (std::size_t i = 0; i < kMaxGateways; ++i) best.push_back(list[order[i].at]);
    list.swap(best);
}

}  // namespace

float strategyWeight(std::int32_t load, const std::vector<StrategyPair>& strategy) {
    for (const StrategyPair& p : strategy) {
        if (p.threshold >= load) return p.weight;
    }
    return 1.0f;
}

void strategyCalculate(std::vector<SwitchInfo>& list, const std::vector<StrategyPair>& strategy) {
    for (SwitchInfo& s : list) {
        s.weight = strategy.empty() ? static_cast<float>(s.load) : strategyWeight(s.load, strategy);
    }
    // Stable at every length: ties keep the answer's order (see orderKey).
    if (list.size() <= kMaxGateways) {
        orderShortList(list);
    } else {
        keepBest(list);
    }
}

}  // namespace zmq
