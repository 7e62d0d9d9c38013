#include "selection/answer_parser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "log/run_log.h"
#include "text/decimal.h"
#include "text/fields.h"
#include "zmquro.h"

namespace zmq {

namespace {

// Buffer sizes for the pieces of an answer: a whole field (the answer itself
// arrives in 2048 bytes), one "," token, one ":" part, one "#" part, the
// port text after the host's last colon.
constexpr int kFieldSize = 2048;
constexpr int kTokenSize = 64;
constexpr int kColonPartSize = 68;
constexpr int kHashPartSize = 32;
constexpr std::size_t kPortTextMax = 15;
constexpr std::size_t kMaxGateways = QURO_MAX_ADDRS;

// The refusal code by which a portal says the customer's centre is disabled.
constexpr const char* kCenterDisabled = "-1001";

// Strict weak ordering on floats as a peer may send them: NaN after every
// number (+inf included) and equivalent to every other NaN; numbers by "<",
// so -0 and +0 are equivalent.
bool keyLess(float a, float b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

// Gateway order, best first: `weight` ascending decides; when neither weight
// is before the other, `secondaryKey` ascending decides. Both keys use
// keyLess, so a "nan" weight or key sorts last instead of breaking the
// ordering. Gateways equivalent in both keys are not ordered here: the
// stable sort keeps them in the order of the answer.
bool gatewayBefore(const SwitchInfo& a, const SwitchInfo& b) {
    if (keyLess(a.weight, b.weight)) return true;
    if (keyLess(b.weight, a.weight)) return false;
    return keyLess(a.secondaryKey, b.secondaryKey);
}

//   host ":" port   split at the last colon, so "fe80::1:900" is fe80::1
//                   port 900; no colon: all host, port 0.
void readHost(const char* token, SwitchInfo& s) {
    const char* colon = std::strrchr(token, ':');
    if (colon == nullptr) {
        std::memcpy(s.address, token, std::strlen(token));
        return;
    }
    std::memcpy(s.address, token, static_cast<std::size_t>(colon - token));
    char portText[kPortTextMax + 1] = {};
    std::memcpy(portText, colon + 1, strnlen(colon + 1, kPortTextMax));
    s.port = readInt32(portText);
}

// Splits a token held in a buffer of its own into its `sep` parts in place:
// each separator becomes a NUL and parts[i] points at part i, cut to MaxLen
// characters (0: never cut); a part the token does not have is the empty
// text. These are the texts getField gives for parts 0 to N-1 of the token,
// without a copy and a scan from the start for each.
template <std::size_t MaxLen, int N>
void splitInPlace(char* token, char sep, const char* (&parts)[N]) {
    int n = 0;
    char* p = token;
    while (n < N) {
        parts[n++] = p;
        char* e = std::strchr(p, sep);
        if (e != nullptr) *e = '\0';
        if constexpr (MaxLen > 0) {
            if (std::strlen(p) > MaxLen) p[MaxLen] = '\0';
        }
        if (e == nullptr) break;
        p = e + 1;
    }
    for (; n < N; ++n) parts[n] = "";
}

// The "," tokens of a gateway list held in a buffer of our own, cut out
// where they lie: each token's separator becomes a NUL, and a token longer
// than 63 characters is cut there, as the 64-byte token buffer of a
// FieldCursor read cuts it. The same tokens, in the same order, as
// FieldCursor gives; "" once none is left.
class ListTokens {
public:
    explicit ListTokens(char* list) : pos_(list != nullptr && *list != '\0' ? list : nullptr) {}

    // The token may be split further where it lies (see splitInPlace).
    char* next() {
        char* token = take();
        if (token == nullptr) return none_;
        if (length_ > kTokenSize - 1) token[kTokenSize - 1] = '\0';
        return token;
    }
    // A token nobody reads.
    void skip() { take(); }
    // No token is left: the list has ended.
    bool atEnd() const { return pos_ == nullptr; }

private:
    char* take() {
        if (pos_ == nullptr) return nullptr;
        char* token = pos_;
        char* end = std::strchr(token, ',');
        if (end == nullptr) {
            length_ = std::strlen(token);
            pos_ = nullptr;
        } else {
            length_ = static_cast<std::size_t>(end - token);
            *end = '\0';
            // A final separator opens no further token.
            pos_ = end[1] != '\0' ? end + 1 : nullptr;
        }
        return token;
    }

    char* pos_;
    std::size_t length_ = 0;
    char none_[1] = {'\0'};  // what next() gives once no token is left
};

// Whether a gateway may be delivered: its address goes into the caller's
// record, into connects and into log lines, so it must not be empty (an
// empty host token, or ":900") nor hold a control byte.
bool isDeliverable(const SwitchInfo& s) {
    if (s.address[0] == '\0') return false;
    for (const char* p = s.address; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// Reads the next gateway's five tokens into `s` (all zero first), missing
// ones as empty. Returns whether the gateway may be delivered; all five
// tokens are read either way, so the next gateway starts where it should.
bool readGateway(ListTokens& tokens, SwitchInfo& s) {
    s = SwitchInfo{};
    readHost(tokens.next(), s);

    //   text ":" number, further ":" parts ignored
    // A ":" part holds 67 characters, more than a token, so none is cut.
    static_assert(kColonPartSize == sizeof(s.auxText), "one \":\" part fills auxText");
    static_assert(kTokenSize <= kColonPartSize, "a \":\" part holds a whole token");
    const char* colonParts[2];
    splitInPlace<0>(tokens.next(), ':', colonParts);
    std::memcpy(s.auxText, colonParts[0], std::strlen(colonParts[0]));  // the rest stays zero
    s.auxNumber = readInt32(colonParts[1]);

    //   value "#" load "#" key
    const char* hashParts[3];
    splitInPlace<kHashPartSize - 1>(tokens.next(), '#', hashParts);
    s.auxValue1 = readInt32(hashParts[0]);
    s.load = readInt32(hashParts[1]);
    s.secondaryKey = readFloat(hashParts[2]);

    //   integer, then one token nobody reads
    s.auxValue2 = readInt32(tokens.next());
    tokens.skip();
    return isDeliverable(s);
}

// readSwitchInfos on a list in a buffer of the caller's that may be
// overwritten (see ListTokens). Gateways 0 to count-1 of the list are
// examined, those that cannot be delivered skipped; the walk ends early
// where the list does.
std::vector<SwitchInfo> readSwitchInfosInPlace(char* list, std::int32_t count) {
    std::vector<SwitchInfo> infos;
    if (count <= 0) return infos;
    // Room for what the list can hold, whatever the count claims: a gateway
    // delivered takes a non-empty host token and five separators before the
    // next gateway's.
    const std::size_t fit = (list != nullptr ? std::strlen(list) : 0) / 6 + 1;
    infos.reserve(std::min(static_cast<std::size_t>(count), fit));
    ListTokens tokens(list);
    SwitchInfo s{};
    for (std::int32_t g = 0; g < count && !tokens.atEnd(); ++g) {
        if (readGateway(tokens, s)) infos.push_back(s);
    }
    return infos;
}

}  // namespace

// Pairs of (threshold, weight) tokens until the first empty token: an
// unpaired last threshold is dropped, a gap ends the list there.
std::vector<StrategyPair> readStrategy(const char* list) {
    std::vector<StrategyPair> pairs;
    if (list == nullptr || list[0] == '\0') return pairs;
    // One allocation for as many pairs as the tokens can make.
    const char* end = list + std::strlen(list);
    pairs.reserve((static_cast<std::size_t>(std::count(list, end, ',')) + 1) / 2);
    FieldCursor tokens(list, ',');
    char threshold[kTokenSize];
    char weight[kTokenSize];
    for (;;) {
        tokens.next(threshold, sizeof(threshold));
        if (threshold[0] == '\0') break;
        tokens.next(weight, sizeof(weight));
        if (weight[0] == '\0') break;
        pairs.push_back(StrategyPair{readInt32(threshold), readFloat(weight)});
    }
    return pairs;
}

std::vector<SwitchInfo> readSwitchInfos(const char* list, std::int32_t count) {
    if (count <= 0 || list == nullptr) return {};
    std::vector<char> copy(list, list + std::strlen(list) + 1);
    return readSwitchInfosInPlace(copy.data(), count);
}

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
    // Stable at every length: ties keep the answer's order (see gatewayBefore).
    // Up to 16 gateways, an insertion sort in place (std::stable_sort would
    // take a merge buffer from the heap for them).
    if (list.size() <= kMaxGateways) {
        for (std::size_t i = 1; i < list.size(); ++i) {
            const SwitchInfo moving = list[i];
            std::size_t j = i;
            for (; j > 0 && gatewayBefore(moving, list[j - 1]); --j) list[j] = list[j - 1];
            list[j] = moving;
        }
        return;
    }
    // A longer list keeps only its best 16, so only those are put in order,
    // by position in the answer where gatewayBefore leaves a tie: the same
    // 16 in the same order as a stable sort of the whole list.
    std::vector<std::size_t> order(list.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto before = [&list](std::size_t a, std::size_t b) {
        if (gatewayBefore(list[a], list[b])) return true;
        if (gatewayBefore(list[b], list[a])) return false;
        return a < b;
    };
    std::partial_sort(order.begin(), order.begin() + kMaxGateways, order.end(), before);
    std::vector<SwitchInfo> best;
    best.reserve(kMaxGateways);
    for (std::size_t i = 0; i < kMaxGateways; ++i) best.push_back(list[order[i]]);
    list.swap(best);
}

SwitchAnswer parseSwitchAnswer(const char* answer, const char* CustNo, std::int32_t SwitchType,
                               std::int32_t IPType) {
    SwitchAnswer parsed;
    if (answer == nullptr) answer = "";
    char text[kFieldSize];

    std::memset(text, 0, sizeof(text));
    getField(answer, 4, text, sizeof(text), '|');
    if (text[0] != 'Y') {
        std::memset(text, 0, sizeof(text));
        getField(answer, 5, text, sizeof(text), '|');
        const bool disabled = std::strcmp(text, kCenterDisabled) == 0;
        parsed.result = disabled ? QURO_ERR_CENTER_DISABLED : QURO_ERR_PORTAL_REFUSED;
        logf(128, "parse answer ... fail, %d", parsed.result);
        return parsed;
    }

    try {
        std::memset(text, 0, sizeof(text));
        getField(answer, 20, text, sizeof(text), '|');
        const std::vector<StrategyPair> strategy = readStrategy(text);

        std::memset(text, 0, sizeof(text));
        getField(answer, 16, text, sizeof(text), '|');
        const std::int32_t count = readInt32(text);
        if (count <= 0) return parsed;

        // The key holds at most 63 bytes and its NUL; longer customer numbers
        // are refused before any request is sent.
        SwitchInfoEntry entry{};
        if (CustNo != nullptr) {
            std::memcpy(entry.CustNo, CustNo, strnlen(CustNo, sizeof(entry.CustNo) - 1));
        }
        entry.SwitchType = SwitchType;
        entry.IPType = IPType;

        std::memset(text, 0, sizeof(text));
        getField(answer, 17, text, sizeof(text), '|');
        entry.SwitchInfos = readSwitchInfosInPlace(text, count);  // text is ours

        strategyCalculate(entry.SwitchInfos, strategy);
        runLog().writeLine("strategy calculate ... ... finish ");
        parsed.entry = std::move(entry);
    } catch (const std::bad_alloc&) {
        // Out of memory for a list of at most a few hundred gateways: the
        // answer is taken as holding none, so the caller finds nothing.
    }
    return parsed;
}

}  // namespace zmq
