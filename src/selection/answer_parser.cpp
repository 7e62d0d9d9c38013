#include "selection/answer_parser.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "log/messages.h"
#include "text/cursor.h"
#include "text/decimal.h"
#include "zmquro.h"

namespace zmq {

namespace {

// What a reader of an answer keeps of each piece, the bytes a buffer of the
// record's sizes holds: a whole field (the answer itself arrives in 2048
// bytes), one "," token, one "#" part, the port text after the host's last
// colon. A ":" part holds 67 bytes, more than a token, so none is cut.
constexpr std::size_t kFieldMax = 2047;
constexpr std::size_t kTokenMax = 63;
constexpr std::size_t kHashPartMax = 31;
constexpr std::size_t kPortTextMax = 15;
static_assert(kTokenMax < sizeof(SwitchInfo::address) && kTokenMax < sizeof(SwitchInfo::auxText),
              "a whole token and its NUL fit the gateway's text fields");

// The refusal code by which a portal says the customer's centre is disabled.
constexpr const char* kCenterDisabled = "-1001";

// The answer's fields that are read; fields 0 to kFieldsRead-1 are split.
constexpr int kFlagField = 4;
constexpr int kCodeField = 5;
constexpr int kCountField = 16;
constexpr int kListField = 17;
constexpr int kStrategyField = 20;
constexpr int kFieldsRead = kStrategyField + 1;

std::int32_t intOf(TextCursor t) { return readInt32(t.data(), t.size()); }
float fractionOf(TextCursor t) { return readFloat(t.data(), t.size()); }

// The next "," token of a list, cut to what a token buffer holds.
TextCursor nextToken(TextCursor& list) { return list.take(',').first(kTokenMax); }

// The bytes a gateway's address may hold: those of host names and of
// numeric IPv4 and IPv6 literals (letters, digits, ".", "-", "_", ":" and
// the brackets around an IPv6 literal). No blank, "%", "/", "#", control
// byte or byte above 0x7F: an address goes into the caller's record, and
// from there into the terminal's connects and requests.
// One table look-up a byte, as every gateway's host is checked.
struct HostBytes {
    bool of[256];
    constexpr HostBytes() : of() {
        for (int c = 0; c < 256; ++c) {
            of[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
        }
    }
};
constexpr HostBytes kHostBytes;

bool isHostByte(char c) { return kHostBytes.of[static_cast<unsigned char>(c)]; }

// An address that may be delivered: not empty (an empty host token, or
// ":900") and made of host bytes only.
bool isDeliverable(TextCursor host) {
    if (host.empty()) return false;
    return std::all_of(host.data(), host.data() + host.size(), isHostByte);
}

// Each reader below is given one token, cut to 63 bytes, and a gateway
// whose fields are all zero: a missing token or part leaves its fields
// zero, as an empty one reads. A token's text fits its field with room for
// the NUL (see kTokenMax), so it is copied by its length.

//   host ":" port   split at the last colon, so "fe80::1:900" is fe80::1
//                   port 900; no colon: all host, port 0.
// Returns whether the address may be delivered.
bool readHost(TextCursor token, SwitchInfo& s) {
    s.port = intOf(token.takeAfterLast(':').first(kPortTextMax));
    std::memcpy(s.address, token.data(), token.size());
    return isDeliverable(token);
}

//   text ":" number, further ":" parts ignored
void readAux(TextCursor token, SwitchInfo& s) {
    const TextCursor text = token.take(':');
    std::memcpy(s.auxText, text.data(), text.size());
    s.auxNumber = intOf(token.take(':'));
}

//   value "#" load "#" key, each part cut to 31 bytes, further "#" parts
//   ignored
void readLoads(TextCursor token, SwitchInfo& s) {
    s.auxValue1 = intOf(token.take('#').first(kHashPartMax));
    s.load = intOf(token.take('#').first(kHashPartMax));
    s.secondaryKey = fractionOf(token.take('#').first(kHashPartMax));
}

// Reads the gateway of the list's next five tokens into `s` (all zero) and
// moves the list past them, so the next gateway starts where it should.
// Returns whether the gateway may be delivered.
bool readGateway(TextCursor& list, SwitchInfo& s) {
    const bool deliverable = readHost(nextToken(list), s);
    readAux(nextToken(list), s);
    readLoads(nextToken(list), s);
    s.auxValue2 = intOf(nextToken(list));
    list.take(',');  // the fifth token, which nobody reads
    return deliverable;
}

// readSwitchInfos on a list read where it lies. Gateways 0 to count-1 of
// the list are examined, those that cannot be delivered skipped; the walk
// ends early where the list does.
std::vector<SwitchInfo> readSwitchInfosIn(TextCursor list, std::int32_t count) {
    std::vector<SwitchInfo> infos;
    if (count <= 0) return infos;
    // Room for what the list can hold, whatever the count claims: a gateway
    // delivered takes a non-empty host token and five separators before the
    // next gateway's.
    const std::size_t fit = list.size() / 6 + 1;
    infos.reserve(std::min(static_cast<std::size_t>(count), fit));
    // Each gateway is read into the list's next place and stays there when
    // it may be delivered.
    for (std::int32_t g = 0; g < count && !list.empty(); ++g) {
        if (!readGateway(list, infos.emplace_back())) infos.pop_back();
    }
    return infos;
}

// Pairs of (threshold, weight) tokens until the first empty token: an
// unpaired last threshold is dropped, a gap ends the list there.
std::vector<StrategyPair> readStrategyIn(TextCursor list) {
    std::vector<StrategyPair> pairs;
    if (list.empty()) return pairs;
    // One allocation for as many pairs as the tokens can make.
    const auto commas = std::count(list.data(), list.data() + list.size(), ',');
    pairs.reserve((static_cast<std::size_t>(commas) + 1) / 2);
    for (;;) {
        const TextCursor threshold = nextToken(list);
        if (threshold.empty()) break;
        const TextCursor weight = nextToken(list);
        if (weight.empty()) break;
        pairs.push_back(StrategyPair{intOf(threshold), fractionOf(weight)});
    }
    return pairs;
}

// Fields 0 to N-1 of an answer, each cut to what a field buffer holds: the
// same texts as getField gives (a field that does not exist is empty).
template <int N>
void answerFields(const char* answer, TextCursor (&fields)[N]) {
    TextCursor rest = TextCursor::of(answer);
    for (TextCursor& f : fields) f = rest.take('|').first(kFieldMax);
}

// The refusal's result: a disabled centre for exactly "-1001", any other
// code a refusal.
std::int32_t refusalResult(TextCursor code) {
    return code.equals(kCenterDisabled) ? QURO_ERR_CENTER_DISABLED : QURO_ERR_PORTAL_REFUSED;
}

// The entry of an accepted answer whose count is above 0, under its key.
SwitchInfoEntry acceptedEntry(const TextCursor (&fields)[kFieldsRead], std::int32_t count,
                              const SwitchListKey& key) {
    const std::vector<StrategyPair> strategy = readStrategyIn(fields[kStrategyField]);
    // The key holds at most 63 bytes and its NUL; longer customer numbers
    // are refused before any request is sent.
    SwitchInfoEntry entry{};
    if (key.CustNo != nullptr) {
        std::memcpy(entry.CustNo, key.CustNo, strnlen(key.CustNo, sizeof(entry.CustNo) - 1));
    }
    entry.SwitchType = key.SwitchType;
    entry.IPType = key.IPType;
    entry.SwitchInfos = readSwitchInfosIn(fields[kListField], count);
    strategyCalculate(entry.SwitchInfos, strategy);
    return entry;
}

}  // namespace

std::vector<StrategyPair> readStrategy(const char* list) {
    return readStrategyIn(TextCursor::of(list));
}

std::vector<SwitchInfo> readSwitchInfos(const char* list, std::int32_t count) {
    if (count <= 0 || list == nullptr) return {};
    return readSwitchInfosIn(TextCursor::of(list), count);
}

SwitchAnswer parseSwitchAnswer(const char* answer, const SwitchListKey& key) {
    SwitchAnswer parsed;
    TextCursor fields[kFieldsRead];
    answerFields(answer, fields);

    const TextCursor flag = fields[kFlagField];
    if (flag.empty() || flag.data()[0] != 'Y') {
        parsed.result = refusalResult(fields[kCodeField]);
        logLine<LogId::AnswerRefused>(parsed.result);
        return parsed;
    }
    const std::int32_t count = intOf(fields[kCountField]);
    if (count <= 0) return parsed;
    try {
        parsed.entry = acceptedEntry(fields, count, key);
        logLine<LogId::StrategyDone>();
    } catch (const std::bad_alloc&) {
        // Out of memory for a list of at most a few hundred gateways: the
        // answer is taken as holding none, so the caller finds nothing.
        parsed.entry.reset();
    }
    return parsed;
}

}  // namespace zmq
