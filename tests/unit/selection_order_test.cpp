// The fast paths of gateway parsing and selection against their plain
// definitions, on seeded random inputs so that a failure repeats:
// strategyCalculate against a stable sort of the whole list by (weight,
// secondaryKey), NaN last, cut to 16; readSwitchInfos against the tokens and
// parts read one by one with getField.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "selection/answer_parser.h"
#include "text/decimal.h"
#include "text/fields.h"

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

enum class Read { End, Skipped, Delivered };

// Gateway g of `list` read from its definition: token 5g+i is getField of the
// list at ",", cut to 63 characters; the parts of tokens 1 and 2 are getField
// of the token at ":" (67 characters) and "#" (31 characters). The list ends
// where getField finds no token 5g; a gateway whose address is empty or
// holds a byte below 0x20 or 0x7F is skipped.
Read referenceGateway(const std::string& list, int g, zmq::SwitchInfo* s) {
    auto token = [&](int i) {
        char t[64] = {};
        zmq::getField(list.c_str(), 5 * g + i, t, sizeof(t), ',');
        return std::string(t);
    };
    char first[64];
    std::memset(first, 0, sizeof(first));
    first[0] = '\xff';  // not in the alphabet: left there when there is no token 5g
    zmq::getField(list.c_str(), 5 * g, first, sizeof(first), ',');
    if (first[0] == '\xff') return Read::End;
    auto part = [](const std::string& t, int i, char sep, int size) {
        std::vector<char> p(static_cast<std::size_t>(size), '\0');
        zmq::getField(t.c_str(), i, p.data(), size, sep);
        return std::string(p.data());
    };
    const std::string host = token(0);
    *s = zmq::SwitchInfo{};
    const std::size_t colon = host.rfind(':');
    std::memcpy(s->address, host.data(), colon == std::string::npos ? host.size() : colon);
    if (colon != std::string::npos) s->port = zmq::readInt32(host.substr(colon + 1, 15).c_str());
    const std::string aux = part(token(1), 0, ':', 68);
    std::memcpy(s->auxText, aux.data(), aux.size());
    s->auxNumber = zmq::readInt32(part(token(1), 1, ':', 68).c_str());
    s->auxValue1 = zmq::readInt32(part(token(2), 0, '#', 32).c_str());
    s->load = zmq::readInt32(part(token(2), 1, '#', 32).c_str());
    s->secondaryKey = zmq::readFloat(part(token(2), 2, '#', 32).c_str());
    s->auxValue2 = zmq::readInt32(token(3).c_str());
    const std::string address(s->address);
    // Only the bytes of host names and numeric literals may be delivered.
    const bool foreign = std::any_of(address.begin(), address.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) == 0 &&
               std::strchr(".-_:[]", c) == nullptr;
    });
    return address.empty() || foreign ? Read::Skipped : Read::Delivered;
}

TEST(SelectionOrder, GatewayTokensReadAsTheirFieldsSay) {
    // Separators of every level, digits, signs, exponents, blanks and control
    // bytes; long runs so that tokens pass 63 characters and "#" parts 31.
    const char alphabet[] = "0123456789::##,,,..-+eE a1\t\x7f";
    std::mt19937 rng(7031);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        std::string list;
        const std::size_t len = rng() % (round % 4 == 0 ? 400 : 120);
        for (std::size_t i = 0; i < len; ++i) {
            const char c = alphabet[rng() % (sizeof(alphabet) - 1)];
            list.append(rng() % 16 == 0 ? 40 : 1, c);
        }
        const std::int32_t count = static_cast<std::int32_t>(rng() % 12);
        std::vector<zmq::SwitchInfo> want;
        zmq::SwitchInfo s;
        for (int g = 0; g < count; ++g) {
            const Read r = referenceGateway(list, g, &s);
            if (r == Read::End) break;
            if (r == Read::Delivered) want.push_back(s);
        }

        const std::vector<zmq::SwitchInfo> got = zmq::readSwitchInfos(list.c_str(), count);
        ASSERT_EQ(got.size(), want.size()) << list;
        for (std::size_t g = 0; g < want.size(); ++g) {
            EXPECT_EQ(std::memcmp(&got[g], &want[g], sizeof(zmq::SwitchInfo)), 0)
                << "gateway " << g << " of " << list;
        }
    }
}

}  // namespace
