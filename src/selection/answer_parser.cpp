#include "selection/answer_parser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "log/messages.h"
#include "text/decimal.h"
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

// A piece of a text, read where it lies: `len` characters from `p`.
struct Piece {
    const char* p;
    std::size_t len;
};

// Splits `rest` at its first `sep`: the piece before it is stored in
// *head, what follows the separator stays in *rest. Without a separator the
// whole piece is the head, *rest is left empty and false comes back.
bool splitAt(Piece* rest, char sep, Piece* head) {
    // An answer's fields are mostly empty: those are told without a search.
    if (rest->len > 0 && rest->p[0] == sep) {
        *head = Piece{rest->p, 0};
        *rest = Piece{rest->p + 1, rest->len - 1};
        return true;
    }
    const void* hit = std::memchr(rest->p, sep, rest->len);
    if (hit == nullptr) {
        *head = *rest;
        *rest = Piece{rest->p + rest->len, 0};
        return false;
    }
    const std::size_t len = static_cast<std::size_t>(static_cast<const char*>(hit) - rest->p);
    *head = Piece{rest->p, len};
    *rest = Piece{rest->p + len + 1, rest->len - len - 1};
    return true;
}

Piece cut(Piece piece, std::size_t maxLen) {
    if (piece.len > maxLen) piece.len = maxLen;
    return piece;
}

// keyLess as an unsigned integer order: NaN above everything (every NaN
// alike), -0 as +0, numbers by their value.
std::uint32_t floatKey(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude > 0x7F800000u) return 0xFFFFFFFFu;  // a NaN
    if (magnitude == 0) return 0x80000000u;           // -0 and +0
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// gatewayBefore as one integer: a before b exactly when orderKey(a) <
// orderKey(b).
std::uint64_t orderKey(const SwitchInfo& s) {
    return (static_cast<std::uint64_t>(floatKey(s.weight)) << 32) | floatKey(s.secondaryKey);
}

// The "," tokens of a gateway list, read where they lie: a token longer
// than 63 characters is read as its first 63, as the 64-byte token buffer
// of a FieldCursor read cuts it. The same tokens, in the same order, as
// FieldCursor gives; empty once none is left.
class ListTokens {
public:
    explicit ListTokens(Piece list) : rest_(list), atEnd_(list.len == 0) {}

    Piece next() { return cut(take(), kTokenSize - 1); }
    // A token nobody reads.
    void skip() { take(); }
    // No token is left: the list has ended.
    bool atEnd() const { return atEnd_; }

private:
    Piece take() {
        if (atEnd_) return Piece{rest_.p, 0};
        Piece token;
        // A final separator opens no further token.
        atEnd_ = !splitAt(&rest_, ',', &token) || rest_.len == 0;
        return token;
    }

    Piece rest_;
    bool atEnd_;
};

// A gateway list is read token by token, each character once: a reader
// starts at a token's first character and returns where its scan stopped,
// at the token's "," or the end of the list, or where the token is cut.
// Tokens are read as their first 63 characters (a token buffer's cut);
// within them, ":" and "#" parts end at their separator or at the cut.

// Where the token that starts at `p` is cut: 63 characters on, or the end
// of the list.
const char* tokenCut(const char* p, const char* end) {
    return end - p > kTokenSize - 1 ? p + (kTokenSize - 1) : end;
}

// From `p`, somewhere in a token, to the start of the next token: past the
// token's "," (the end of the list when there is none). A final "," opens no
// further token: the list ends there.
const char* nextToken(const char* p, const char* end) {
    if (p < end && *p != ',') {
        const void* comma = std::memchr(p, ',', static_cast<std::size_t>(end - p));
        p = comma != nullptr ? static_cast<const char*>(comma) : end;
    }
    return p < end ? p + 1 : end;
}

bool isDigit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

// The bytes a gateway's address may hold: those of host names and of
// numeric IPv4 and IPv6 literals (letters, digits, ".", "-", "_", ":" and
// the brackets around an IPv6 literal). No blank, "%", "/", "#", control
// byte or byte above 0x7F: an address goes into the caller's record, and
// from there into the terminal's connects and requests.
constexpr bool isHostByte(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
}

// What a byte may end or spoil in a gateway's text, one table lookup a
// byte: the token separator, the part separators, a byte no address may
// hold (kForeign, see isHostByte).
enum : std::uint8_t { kComma = 1, kColon = 2, kHash = 4, kForeign = 8 };

struct ByteClasses {
    std::uint8_t of[256];
    constexpr ByteClasses() : of() {
        for (int c = 0; c < 256; ++c) of[c] = isHostByte(c) ? 0 : kForeign;
        of[static_cast<unsigned char>(',')] = kComma;
        of[static_cast<unsigned char>(':')] = kColon;
        of[static_cast<unsigned char>('#')] = kHash | kForeign;
    }
};
constexpr ByteClasses kBytes;

std::uint8_t byteClass(char c) { return kBytes.of[static_cast<unsigned char>(c)]; }

// A number part from `p` up to `sep`, "," or `cut`: readInt32 of its first
// `maxLen` characters. Its leading digits are the value when there are one
// to nine of them (readInt32's own fast case); anything else (a sign, white
// space, ten digits or more) is read again by readInt32 itself.
const char* readIntPart(const char* p, const char* cut, std::uint8_t sep, std::size_t maxLen,
                        std::int32_t* out) {
    const char* start = p;
    std::uint32_t v = 0;  // wraps past nine digits, which are read again
    for (; p < cut && isDigit(*p); ++p) v = v * 10 + static_cast<std::uint32_t>(*p - '0');
    const std::size_t digits = static_cast<std::size_t>(p - start);
    const std::uint8_t stop = sep | kComma;
    while (p < cut && (byteClass(*p) & stop) == 0) ++p;
    const std::size_t len = std::min(static_cast<std::size_t>(p - start), maxLen);
    *out = digits >= 1 && digits <= 9 ? static_cast<std::int32_t>(v) : readInt32(start, len);
    return p;
}

// The key part from `p` up to "#", "," or `cut`: readFloat of its first
// 31 characters. "digits[.digits]" of at most 15 digits and no exponent is
// readFloat's own short case, computed here as it computes it; anything
// else is read again by readFloat itself. Such a number is at most 16
// characters long, so the 31-character cut never falls inside it.
const char* readKeyPart(const char* p, const char* cut, float* out) {
    const char* start = p;
    std::uint64_t m = 0;  // wraps past 15 digits, which are read again
    int digits = 0, fraction = 0;
    for (; p < cut && isDigit(*p); ++p, ++digits) m = m * 10 + static_cast<std::uint64_t>(*p - '0');
    if (p < cut && *p == '.') {
        for (++p; p < cut && isDigit(*p); ++p, ++digits, ++fraction) {
            m = m * 10 + static_cast<std::uint64_t>(*p - '0');
        }
    }
    const bool exponent = p < cut && (*p == 'e' || *p == 'E');
    const bool plain = digits >= 1 && digits <= kShortDecimalDigits && !exponent;
    while (p < cut && (byteClass(*p) & (kHash | kComma)) == 0) ++p;
    if (plain) {
        *out = static_cast<float>(shortDecimalValue(static_cast<std::int64_t>(m), fraction));
    } else {
        const std::size_t len = static_cast<std::size_t>(p - start);
        *out = readFloat(start, std::min(len, static_cast<std::size_t>(kHashPartSize - 1)));
    }
    return p;
}

// Clears address[from, to) of a zeroed address: mostly with a fixed-size
// clear (the bytes past `to` are zero already), cheaper than a memset call
// for the few characters of a port.
void clearTail(char (&address)[sizeof(SwitchInfo::address)], std::size_t from, std::size_t to) {
    constexpr std::size_t kClear = 16;
    if (to - from <= kClear && from + kClear <= sizeof(address)) {
        std::memset(address + from, 0, kClear);
    } else {
        std::memset(address + from, 0, to - from);
    }
}

// The port after the host's last colon, `len` characters: readInt32 of
// its first 15, its digits themselves when that is all it is (readInt32's
// own fast case: one to nine digits).
std::int32_t readPort(const char* text, std::size_t len) {
    std::uint32_t v = 0;
    std::size_t digits = 0;
    for (; digits < len && digits < 10 && isDigit(text[digits]); ++digits) {
        v = v * 10 + static_cast<std::uint32_t>(text[digits] - '0');
    }
    if (digits >= 1 && digits <= 9) return static_cast<std::int32_t>(v);
    return readInt32(text, std::min(len, kPortTextMax));
}

//   host ":" port   split at the last colon, so "fe80::1:900" is fe80::1
//                   port 900; no colon: all host, port 0.
// The token is copied into the address as it is read, its last colon and
// first foreign byte noted; the last colon then ends the address, and the
// few characters after it, the port's, are read as they are cleared from
// the address. Sets *deliverable: the address goes into the caller's
// record, into connects and into log lines, so it must not be empty (an
// empty host token, or ":900") nor hold a byte that isHostByte refuses.
const char* readHostToken(const char* p, const char* end, SwitchInfo& s, bool* deliverable) {
    const std::size_t n = static_cast<std::size_t>(tokenCut(p, end) - p);
    std::size_t len = 0;
    std::size_t colon = n;         // none yet
    std::size_t firstForeign = n;  // none yet
    for (; len < n; ++len) {
        const char c = p[len];
        const std::uint8_t k = byteClass(c);
        if (k != 0) {
            if (k == kComma) break;
            if (k == kColon) {
                colon = len;
            } else if (firstForeign == n) {
                firstForeign = len;  // kForeign, '#' among them
            }
        }
        s.address[len] = c;
    }
    std::size_t addressLen = len;
    if (colon < len) {
        addressLen = colon;
        s.port = readPort(p + colon + 1, len - colon - 1);
        clearTail(s.address, colon, len);
    }
    *deliverable = addressLen > 0 && firstForeign >= addressLen;
    return p + len;
}

//   text ":" number, further ":" parts ignored
// A ":" part holds 67 characters, more than a token, so none is cut.
const char* readTextToken(const char* p, const char* end, SwitchInfo& s) {
    static_assert(kColonPartSize == sizeof(s.auxText), "one \":\" part fills auxText");
    static_assert(kTokenSize <= kColonPartSize, "a \":\" part holds a whole token");
    const char* cut = tokenCut(p, end);
    std::size_t len = 0;
    for (; p + len < cut && (byteClass(p[len]) & (kColon | kComma)) == 0; ++len) {
        s.auxText[len] = p[len];
    }
    p += len;
    if (p < cut && *p == ':') p = readIntPart(p + 1, cut, kColon, kTokenSize, &s.auxNumber);
    return p;
}

//   value "#" load "#" key, each part cut to 31 characters, further "#"
//   parts ignored
const char* readHashToken(const char* p, const char* end, SwitchInfo& s) {
    const char* cut = tokenCut(p, end);
    constexpr std::size_t kPart = kHashPartSize - 1;
    p = readIntPart(p, cut, kHash, kPart, &s.auxValue1);
    if (p < cut && *p == '#') p = readIntPart(p + 1, cut, kHash, kPart, &s.load);
    if (p < cut && *p == '#') p = readKeyPart(p + 1, cut, &s.secondaryKey);
    return p;
}

// Reads the gateway whose first token starts at *p into `s` (all zero:
// a missing token or part leaves its fields zero, as an empty one reads),
// and moves *p past its five tokens, so the next gateway starts where it
// should. Returns whether the gateway may be delivered.
bool readGateway(const char** p, const char* end, SwitchInfo& s) {
    bool deliverable = false;
    const char* q = nextToken(readHostToken(*p, end, s, &deliverable), end);
    q = nextToken(readTextToken(q, end, s), end);
    q = nextToken(readHashToken(q, end, s), end);
    //   integer, then one token nobody reads
    q = nextToken(readIntPart(q, tokenCut(q, end), kComma, kTokenSize, &s.auxValue2), end);
    *p = nextToken(q, end);
    return deliverable;
}

// The usual gateway, read in one tight pass: every token ends at its ","
// well inside the 63-character cut, and every part has the plain form that
// the general readers above compute themselves:
//   host ":" 1-9 digits , text [":" 1-9 digits] ,
//   1-9 digits "#" 1-9 digits "#" digits[.digits] (1-15 digits) ,
//   1-9 digits , (anything)
// where host and text are free of ",", ":", "#", "|" and control bytes, the
// host not empty and made of bytes isHostByte takes. It reads exactly what
// readGateway reads from such text. Any other text (an IPv6 host, a sign, a
// long token, the list's end inside the first four tokens, a host that may
// not be delivered) returns null with `s` partly written, and the gateway
// is read again by readGateway. The scans stop at a byte of their table
// without a bound of their own: the byte at the list's end is one (see
// readSwitchInfosIn), so they never pass it.
// The host's scan stops where readHostToken's classes see anything but a
// host byte (kBytes: a separator or a foreign byte), so a host that may not
// be delivered is read again by readGateway, which skips it.
struct FastBytes {
    std::uint8_t stop[256];
    constexpr FastBytes() : stop() {
        for (int c = 0; c < 0x20; ++c) stop[c] = 1;
        stop[0x7F] = 1;
        for (char c : {',', ':', '#', '|'}) stop[static_cast<unsigned char>(c)] = 1;
    }
};
constexpr FastBytes kFast;

// One to nine digits from *p, the value in *out; *p moves past them. False
// for none or more than nine (readInt32 reads those, not the digits).
bool fastDigits(const char** p, std::int32_t* out) {
    const char* q = *p;
    std::uint32_t v = 0;
    for (; isDigit(*q); ++q) v = v * 10 + static_cast<std::uint32_t>(*q - '0');
    const std::ptrdiff_t n = q - *p;
    *p = q;
    *out = static_cast<std::int32_t>(v);
    return n >= 1 && n <= 9;
}

// A run of bytes that `stops` (a byte table, non-zero for a stop) lets
// through, copied into `to`, a zeroed text field of a SwitchInfo: false when
// it is 63 bytes or longer, where the general reader's cut may fall. `last`
// is the last byte that may be read (the stop byte at the list's end). A
// short run is moved as one fixed block of 16 bytes, cheaper than a copy of
// its own length, and the bytes after it are cleared again; the field's 68
// bytes hold both blocks.
bool fastText(const char** p, const char* last, const std::uint8_t (&stops)[256],
              char (&to)[sizeof(SwitchInfo::address)]) {
    static_assert(sizeof(SwitchInfo::address) == sizeof(SwitchInfo::auxText), "both text fields");
    constexpr std::size_t kBlock = 16;
    const char* q = *p;
    while (stops[static_cast<unsigned char>(*q)] == 0) ++q;
    const std::size_t n = static_cast<std::size_t>(q - *p);
    if (n >= static_cast<std::size_t>(kTokenSize - 1)) return false;
    if (n < kBlock && last - *p >= static_cast<std::ptrdiff_t>(kBlock - 1)) {
        std::memcpy(to, *p, kBlock);
        std::memset(to + n, 0, kBlock);
    } else {
        std::memcpy(to, *p, n);
    }
    *p = q;
    return true;
}

const char* readGatewayFast(const char* p, const char* last, SwitchInfo& s) {
    const char* q = p;
    // host ":" port ,
    if (!fastText(&q, last, kBytes.of, s.address) || q == p || *q != ':') return nullptr;
    ++q;
    if (!fastDigits(&q, &s.port) || *q != ',' || q - p > kTokenSize - 1) return nullptr;
    // text [":" number] ,
    const char* t = ++q;
    if (!fastText(&q, last, kFast.stop, s.auxText)) return nullptr;
    if (*q == ':') {
        ++q;
        if (!fastDigits(&q, &s.auxNumber) || q - t > kTokenSize - 1) return nullptr;
    }
    if (*q != ',') return nullptr;
    // value "#" load "#" key ,
    ++q;
    if (!fastDigits(&q, &s.auxValue1) || *q != '#') return nullptr;
    ++q;
    if (!fastDigits(&q, &s.load) || *q != '#') return nullptr;
    ++q;
    std::uint64_t m = 0;
    int digits = 0, fraction = 0;
    for (; isDigit(*q); ++q, ++digits) m = m * 10 + static_cast<std::uint64_t>(*q - '0');
    if (*q == '.') {
        for (++q; isDigit(*q); ++q, ++digits, ++fraction) {
            m = m * 10 + static_cast<std::uint64_t>(*q - '0');
        }
    }
    if (digits < 1 || digits > kShortDecimalDigits || *q != ',') return nullptr;
    s.secondaryKey = static_cast<float>(shortDecimalValue(static_cast<std::int64_t>(m), fraction));
    // integer ,
    ++q;
    if (!fastDigits(&q, &s.auxValue2) || *q != ',') return nullptr;
    return q + 1;
}

// readSwitchInfos on a list read where it lies. Gateways 0 to count-1 of
// the list are examined, those that cannot be delivered skipped; the walk
// ends early where the list does.
std::vector<SwitchInfo> readSwitchInfosIn(Piece list, std::int32_t count) {
    std::vector<SwitchInfo> infos;
    if (count <= 0) return infos;
    // Room for what the list can hold, whatever the count claims: a gateway
    // delivered takes a non-empty host token and five separators before the
    // next gateway's.
    const std::size_t fit = list.len / 6 + 1;
    infos.reserve(std::min(static_cast<std::size_t>(count), fit));
    const char* p = list.p;
    const char* const end = list.p + list.len;
    // Each gateway is read into the list's next place and stays there when
    // it may be delivered.
    // The fast reader's scans need a stop byte at the end: the list's own
    // NUL, or the "|" after it in an answer.
    const bool fast = *end == '\0' || *end == '|';
    for (std::int32_t g = 0; g < count && p < end; ++g) {
        SwitchInfo& s = infos.emplace_back();
        if (fast) {
            if (const char* next = readGatewayFast(p, end, s)) {
                p = nextToken(next, end);
                continue;
            }
            s = SwitchInfo{};
        }
        if (!readGateway(&p, end, s)) infos.pop_back();
    }
    return infos;
}

// Pairs of (threshold, weight) tokens until the first empty token: an
// unpaired last threshold is dropped, a gap ends the list there.
std::vector<StrategyPair> readStrategyIn(Piece list) {
    std::vector<StrategyPair> pairs;
    if (list.len == 0) return pairs;
    // One allocation for as many pairs as the tokens can make.
    pairs.reserve((static_cast<std::size_t>(std::count(list.p, list.p + list.len, ',')) + 1) / 2);
    ListTokens tokens(list);
    for (;;) {
        const Piece threshold = tokens.next();
        if (threshold.len == 0) break;
        const Piece weight = tokens.next();
        if (weight.len == 0) break;
        pairs.push_back(
            StrategyPair{readInt32(threshold.p, threshold.len), readFloat(weight.p, weight.len)});
    }
    return pairs;
}

// Where fields 0 to N-1 of an answer lie, found in one pass: the same
// texts as getField gives into a buffer of kFieldSize bytes (a field that
// does not exist is empty).
template <int N>
void answerFields(const char* answer, Piece (&fields)[N]) {
    Piece rest{answer, std::strlen(answer)};
    bool more = rest.len > 0;
    for (Piece& f : fields) {
        if (!more) {
            f = Piece{rest.p, 0};
            continue;
        }
        // An empty field after a final separator does not exist: it is as
        // empty as any field past the end.
        more = splitAt(&rest, '|', &f) && rest.len > 0;
        f = cut(f, kFieldSize - 1);
    }
}

}  // namespace

std::vector<StrategyPair> readStrategy(const char* list) {
    if (list == nullptr) return {};
    return readStrategyIn(Piece{list, std::strlen(list)});
}

std::vector<SwitchInfo> readSwitchInfos(const char* list, std::int32_t count) {
    if (count <= 0 || list == nullptr) return {};
    return readSwitchInfosIn(Piece{list, std::strlen(list)}, count);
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
    // Positions are sorted, by one integer key each (see orderKey), not the
    // 176-byte gateways, which then move once.
    if (list.size() <= kMaxGateways) {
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
        if (moved) {
            // Place i takes gateway order[i]: each cycle of the permutation
            // is followed once, every gateway moved once (and one per cycle
            // through `held`).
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
    // Fields 4, 5, 16, 17 and 20, read where they lie in the answer (which
    // arrives in 2048 bytes, so no field is longer than a field buffer).
    Piece fields[21];
    answerFields(answer, fields);

    if (fields[4].len == 0 || fields[4].p[0] != 'Y') {
        const Piece code = fields[5];
        const std::size_t n = std::strlen(kCenterDisabled);
        const bool disabled = code.len == n && std::memcmp(code.p, kCenterDisabled, n) == 0;
        parsed.result = disabled ? QURO_ERR_CENTER_DISABLED : QURO_ERR_PORTAL_REFUSED;
        logLine<LogId::AnswerRefused>(parsed.result);
        return parsed;
    }

    try {
        const std::vector<StrategyPair> strategy = readStrategyIn(fields[20]);

        const std::int32_t count = readInt32(fields[16].p, fields[16].len);
        if (count <= 0) return parsed;

        // The key holds at most 63 bytes and its NUL; longer customer numbers
        // are refused before any request is sent.
        SwitchInfoEntry entry{};
        if (CustNo != nullptr) {
            std::memcpy(entry.CustNo, CustNo, strnlen(CustNo, sizeof(entry.CustNo) - 1));
        }
        entry.SwitchType = SwitchType;
        entry.IPType = IPType;
        entry.SwitchInfos = readSwitchInfosIn(fields[17], count);

        strategyCalculate(entry.SwitchInfos, strategy);
        logLine<LogId::StrategyDone>();
        parsed.entry = std::move(entry);
    } catch (const std::bad_alloc&) {
        // Out of memory for a list of at most a few hundred gateways: the
        // answer is taken as holding none, so the caller finds nothing.
    }
    return parsed;
}

}  // namespace zmq
