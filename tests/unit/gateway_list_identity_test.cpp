// readSwitchInfos against a reference reader: the gateway list read the
// straightforward way (each token found first, then split into its ":" and
// "#" parts, the host's port after a backward search for its colon, the
// numbers by readInt32 and readFloat on each part). The library reads each
// gateway's text in one pass; both must give the same gateways, byte for
// byte, for every list: a table of the cutting rules, then generated and
// mutated lists from a fixed seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "selection/answer_parser.h"
#include "text/decimal.h"

namespace {

namespace reference {

using zmq::readFloat;
using zmq::readInt32;
using zmq::SwitchInfo;

// Runs two readers over the same text and compares the records they produce. In the reference,
// ListTokens hands out the comma tokens, readGateway uses up five of them per gateway, and the
// small helpers work on Piece views into the list. difference calls both readers and describes the
// first mismatch; one test feeds it a table of chosen lists, the other the lists and counts that
// ListMaker draws.
constexpr std::size_t kTokenSize = 64;
// Like kTokenSize, this includes a terminating zero: a "#" part keeps at most 31 characters and a
// token at most 63.
constexpr std::size_t kHashPartSize = 32;
// Characters of the port text past the 15th are ignored, so fifteen zeros followed by a 5 read as
// port 0.
constexpr std::size_t kPortTextMax = 15;

// A view that owns nothing and is not zero-terminated: the list must outlive it, and every read
// has to be bounded by len.
struct Piece {
    const char* p;
    std::size_t len;
};

// Moves rest past the first sep and puts what came before into head, so "a,b" gives "a" and leaves
// "b". The result says whether a separator was found, which rest alone cannot tell: "a" and "a,"
// both leave it empty.
bool splitAt(Piece* rest, char sep, Piece* head) {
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

// Makes the same cut as splitAt but without the report. Once the parts are used up it keeps giving
// empty pieces, so a missing number is read from no text and becomes 0.
Piece nextPart(Piece* rest, char sep) {
    std::size_t len = 0;
    while (len < rest->len && rest->p[len] != sep) ++len;
    const Piece head{rest->p, len};
    if (len == rest->len) {
        *rest = Piece{rest->p + len, 0};
    } else {
        *rest = Piece{rest->p + len + 1, rest->len - len - 1};
    }
    return head;
}

// Shortens the view only. The caller has already moved past the separator, so the characters cut
// off are lost and never turn up in the next part.
Piece cut(Piece piece, std::size_t maxLen) {
    if (piece.len > maxLen) piece.len = maxLen;
    return piece;
}

// Host and port split at the last colon; no colon: all host, port 0.
std::size_t readHost(Piece token, SwitchInfo& s) {
    // Ends one past the last colon, or at 0 if there is none, which keeps the unsigned index from
    // going below zero. For "fe80::1:900" it stops at 8: the host is the first 7 characters and
    // the port text starts at index 8.
    std::size_t colon = token.len;
    while (colon > 0 && token.p[colon - 1] != ':') --colon;
    if (colon == 0) {
        // No terminating zero is written; the text ends properly because the record starts out
        // zeroed and the token has at most 63 characters.
        std::memcpy(s.address, token.p, token.len);
        return token.len;
    }
    std::memcpy(s.address, token.p, colon - 1);
    s.port = readInt32(token.p + colon, std::min(token.len - colon, kPortTextMax));
    return colon - 1;
}

// Each token is first found whole and then cut, so an overlong one loses its tail while the next
// still starts after its comma. Past the end next() gives empty tokens, which lets a gateway that
// breaks off early be read with zeros for the rest.
class ListTokens {
public:
    explicit ListTokens(Piece list) : rest_(list), atEnd_(list.len == 0) {}
    Piece next() { return cut(take(), kTokenSize - 1); }
    bool atEnd() const { return atEnd_; }

private:
    Piece take() {
        if (atEnd_) return Piece{rest_.p, 0};
        Piece token;
        // splitAt has to run first, as it updates rest_. The second condition makes a final comma
        // end the list, so "4,5," does not start another gateway from the empty text behind it.
        atEnd_ = !splitAt(&rest_, ',', &token) || rest_.len == 0;
        return token;
    }
    Piece rest_;
    bool atEnd_;
};

// Host names and numeric literals only: letters, digits, ".", "-", "_",
// ":" and brackets.
bool isDeliverable(const char* address, std::size_t len) {
    // A token such as ":900" has an empty host and makes the whole gateway undeliverable.
    if (len == 0) return false;
    for (std::size_t i = 0; i < len; ++i) {
        const char c = address[i];
        // The cast matters because isalnum is undefined for negative values, which bytes above
        // 0x7F have where char is signed. strchr would also match a zero byte, but the list ends
        // at its first zero, so none gets here.
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 &&
            std::strchr(".-_:[]", c) == nullptr) {
            return false;
        }
    }
    return true;
}

// Uses up five tokens in a fixed order: host and port, text and number, the three "#" parts, a
// second number, and one that is dropped. The host is judged only after that, so a refused gateway
// does not shift the ones behind it.
bool readGateway(ListTokens& tokens, SwitchInfo& s) {
    const std::size_t addressLen = readHost(tokens.next(), s);
    Piece colonParts = tokens.next();
    const Piece text = nextPart(&colonParts, ':');
    std::memcpy(s.auxText, text.p, text.len);
    // Stops at the next colon: "t:2:3:4" gives the text "t" and the number 2, and the rest stays
    // unread.
    const Piece number = nextPart(&colonParts, ':');
    s.auxNumber = readInt32(number.p, number.len);
    Piece hashParts = tokens.next();
    // The cut comes after the split, so an overlong part does not disturb the next. Thirty zeros
    // followed by "12" read as 1, because the 2 is the 32nd character.
    const Piece value = cut(nextPart(&hashParts, '#'), kHashPartSize - 1);
    const Piece load = cut(nextPart(&hashParts, '#'), kHashPartSize - 1);
    const Piece key = cut(nextPart(&hashParts, '#'), kHashPartSize - 1);
    s.auxValue1 = readInt32(value.p, value.len);
    s.load = readInt32(load.p, load.len);
    s.secondaryKey = readFloat(key.p, key.len);
    const Piece second = tokens.next();
    s.auxValue2 = readInt32(second.p, second.len);
    tokens.next();
    return isDeliverable(s.address, addressLen);
}

std::vector<SwitchInfo> readSwitchInfos(const std::string& list, std::int32_t count) {
    std::vector<SwitchInfo> infos;
    if (count <= 0) return infos;
    // The length comes from strlen and not from size(), because the library's reader gets c_str()
    // and also sees the text end at the first zero byte.
    ListTokens tokens(Piece{list.c_str(), std::strlen(list.c_str())});
    // g counts the gateways read, refused ones included, so count limits what is taken from the
    // list and not what is delivered: with count 2, an empty host followed by a good gateway gives
    // one record.
    for (std::int32_t g = 0; g < count && !tokens.atEnd(); ++g) {
        // The new record is zeroed, which the copies without a terminator and the comparison by
        // bytes both rely on.
        infos.emplace_back();
        if (!readGateway(tokens, infos.back())) infos.pop_back();
    }
    return infos;
}

}  // namespace reference

// Empty when both readers agree, else what differs first.
std::string difference(const std::string& list, std::int32_t count) {
    const std::vector<zmq::SwitchInfo> got = zmq::readSwitchInfos(list.c_str(), count);
    const std::vector<zmq::SwitchInfo> want = reference::readSwitchInfos(list, count);
    if (got.size() != want.size()) {
        return std::to_string(got.size()) + " gateways, expected " + std::to_string(want.size());
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Comparing bytes also catches leftovers behind the end of a text and a lost sign of zero,
        // and it lets two identical NaN keys count as equal, which == would not.
        if (std::memcmp(&got[i], &want[i], sizeof(got[i])) != 0) {
            return "gateway " + std::to_string(i) + " differs (address \"" +
                   std::string(want[i].address) + "\" port " + std::to_string(want[i].port) +
                   " / got \"" + std::string(got[i].address) + "\" port " +
                   std::to_string(got[i].port) + ")";
        }
    }
    return "";
}

std::string printable(const std::string& s) {
    std::string out;
    for (char c : s) {
        // Without the cast a byte such as 0x80 could be negative and would pass for a control
        // character, and its shifted value would index before the start of kHex.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

TEST(GatewayListIdentity, CuttingRules) {
    // Lengths around the cuts: 58 characters and ":1234" fill a token of 63 exactly, while 59 lose
    // the last digit and give port 123. Behind t63 the colon itself is cut off, so the port is 0.
    const std::string t63(63, 'h'), t70(70, 'h'), p31(31, '7'), p40(40, '7'), z30(30, '0');
    struct Case {
        const char* name;
        std::string list;
        std::int32_t count;
    } cases[] = {
        {"plain", "10.1.0.1:7000,sh-0:0,1#10#0.5,0,", 16},
        {"two gateways", "a:1,t:2,3#4#5,6,x,b:2,u:3,4#5#6.25,7,y", 2},
        {"count below the list", "a:1,t:2,3#4#5,6,x,b:2,u:3,4#5#6.25,7,y", 1},
        {"count zero", "a:1,t:2,3#4#5,6,x", 0},
        {"count negative", "a:1,t:2,3#4#5,6,x", -3},
        {"count far above the list", "a:1,t:2,3#4#5,6,x", std::numeric_limits<std::int32_t>::max()},
        {"empty list", "", 5},
        {"only separators", ",,,,,,,,,,,", 5},
        {"missing tokens", "a:1", 1},
        {"missing parts", "a:1,t,3,6,x", 1},
        {"ipv6, last colon", "fe80::1:900,t:1,1#2#3,4,5", 1},
        {"no colon", "host,t:1,1#2#3,4,5", 1},
        {"empty host", ":900,t:1,1#2#3,4,5,b:1,t,1#1#1,1,1", 2},
        {"empty port", "a:,t:1,1#2#3,4,5", 1},
        {"control byte in host", "a\x01:1,t:1,1#2#3,4,5", 1},
        {"control byte in port", "a:1\x01,t:1,1#2#3,4,5", 1},
        {"DEL in host", "a\x7f:1,t:1,1#2#3,4,5", 1},
        {"token at 63", t63 + ":1,t:1,1#2#3,4,5", 1},
        {"host cut at 63", t70 + ":1,t:1,1#2#3,4,5", 1},
        {"port colon after the cut", t63.substr(0, 60) + "a:1234,t:1,1#2#3,4,5", 1},
        {"port of 15 and more", "a:1234567890123456789,t:1,1#2#3,4,5", 1},
        {"port cut at 15", "a:0000000000000005,t:1,1#2#3,4,5", 1},
        {"port of ten digits", "a:4294967296,t:1,1#2#3,4,5", 1},
        {"port of nine digits", "a:999999999x,t:1,1#2#3,4,5", 1},
        {"port with sign and space", "a: -12,t:1,1#2#3,4,5,b:+7,t:1,1#2#3,4,5", 2},
        {"text cut at 63", "a:1," + t70 + ":5,1#2#3,4,5", 1},
        {"number after a long text", "a:1," + t63.substr(0, 61) + ":5,1#2#3,4,5", 1},
        {"further colon parts", "a:1,t:2:3:4,1#2#3,4,5", 1},
        {"hash parts at 31", "a:1,t:1," + p31 + "#" + p31 + "#1." + p31 + ",4,5", 1},
        {"hash parts cut at 31", "a:1,t:1," + z30 + "12#" + z30 + "34#0." + z30 + "1,4,5", 1},
        {"hash parts past 31", "a:1,t:1," + p40 + "#1#1,4,5", 1},
        {"further hash parts", "a:1,t:1,1#2#3#4#5,4,5", 1},
        {"key forms", "a:1,t:1,1#2#1e3,4,5,b:1,t:1,1#2#nan,4,5,c:1,t:1,1#2#-.5,4,5", 3},
        {"key of 15 and 16 digits",
         "a:1,t:1,1#2#1234567.12345678,4,5,b:1,t:1,1#2#12345678.12345678,4,5", 2},
        {"key with trailing text", "a:1,t:1,1#2#0.5x,4,5,b:1,t:1,1#2#5.,4,5", 2},
        {"key exponent after the cut", "a:1,t:1,1#2#" + p31 + "e5,4,5", 1},
        {"integers clamped", "a:1,t:99999999999,-99999999999#2147483648#1,-2147483649,5", 1},
        {"long last token", "a:1,t:1,1#2#3,4," + t70 + ",b:2,t:1,1#2#3,4,5", 2},
        {"long third token", "a:1,t:1,1#2#3" + t70 + ",4,5,b:2,t:1,1#2#3,4,5", 2},
        {"final separator", "a:1,t:1,1#2#3,4,5,", 3},
        {"list ends in the fourth token", "a:1,t:1,1#2#3,4", 1},
        {"host and port of 63", t63.substr(0, 58) + ":1234,t:1,1#2#3,4,5", 1},
        {"host and port of 64", t63.substr(0, 59) + ":1234,t:1,1#2#3,4,5", 1},
        {"text of 62 and 63", "a:1," + t63.substr(0, 62) + ",1#2#3,4,5,b:1," + t63 + ",1#2#3,4,5",
         2},
        {"bar in a host", "a|b:1,t:1,1#2#3,4,5", 1},
        {"key of 15 digits", "a:1,t:1,1#2#123456789.012345,4,5", 1},
        {"empty numbers", "a:1,t:,#2#3,,5,b:1,t:1,1##3,4,5,c:1,t:1,1#2#,4,5", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(difference(c.list, c.count), "") << c.name;
    }
}

// Lists built from gateway pieces that touch every rule, then mutated by
// byte: each must read the same both ways.
class ListMaker {
public:
    // Every draw comes from this one generator, so adding, removing or reordering a pick changes
    // all lists and counts after it. The lists repeat for one build, but may differ between
    // standard libraries, which are free in how they implement the distribution.
    explicit ListMaker(std::uint32_t seed) : rng_(seed) {}

    std::string list() {
        std::string out;
        const int gateways = pick(0, 20);
        for (int g = 0; g < gateways; ++g) {
            if (g > 0) out += ",";
            out += gateway();
        }
        // A quarter of the lists stay as built, so well-formed input is compared too; the others
        // get 1 to 8 changes of one byte.
        const int mutations = pick(0, 3) == 0 ? 0 : pick(1, 8);
        for (int m = 0; m < mutations; ++m) mutate(out);
        return out;
    }

    std::int32_t count() {
        // One draw in six gives a count of zero or below and one in six the maximum; the rest give
        // 1 to 24, which may fall short of the gateways in the list or exceed them.
        switch (pick(0, 5)) {
            case 0:
                return pick(-2, 0);
            case 1:
                return std::numeric_limits<std::int32_t>::max();
            default:
                return pick(1, 24);
        }
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // The pointer stays valid after the temporary list is gone, because callers pass string
    // literals.
    const char* any(std::initializer_list<const char*> choices) {
        return choices.begin()[pick(0, static_cast<int>(choices.size()) - 1)];
    }

    std::string run(char c, int lo, int hi) { return std::string(pick(lo, hi), c); }

    std::string digits(int lo, int hi) {
        std::string s;
        for (int n = pick(lo, hi); n > 0; --n) s += static_cast<char>('0' + pick(0, 9));
        return s;
    }

    // Four draws in nine are plain digits. The others aim at limits: no text at all, 10 to 20
    // digits that can pass the int32 range, and leading zeros that push the digits that count
    // across the cuts at 15 and 31.
    std::string number() {
        switch (pick(0, 8)) {
            case 0:
                return "";
            case 1:
                return digits(10, 20);
            case 2:
                return run('0', 5, 40) + digits(1, 3);
            case 3:
                return std::string(any({"-", "+", " ", "\t", "--"})) + digits(0, 4);
            case 4:
                // A ":" or "#" here adds a separator inside the number, so the parts after it move
                // along by one.
                return digits(1, 3) + any({"x", ".5", "e", ":", "#"});
            default:
                return digits(1, 9);
        }
    }

    std::string fraction() {
        switch (pick(0, 10)) {
            case 0:
                return any({"nan", "inf", "-inf", "INFINITY", "NaN(1)", ".", "-", "e5"});
            case 1:
                return digits(1, 3) + any({"e3", "E-2", "e", "e+400", "e-400"});
            case 2:
                return digits(0, 12) + "." + digits(0, 12);
            case 3:
                return std::string(any({" ", "+", "-", "\n"})) + digits(1, 3) + ".5";
            case 4:
                // 28 to 40 digits lie on both sides of the cut at 31, where the size of the value
                // depends on how many digits are kept.
                return digits(28, 40);
            case 5:
                return run('0', 10, 40) + "." + digits(1, 3);
            default:
                return digits(0, 3) + any({"", ".", ".5", ".25"}) + digits(0, 2);
        }
    }

    std::string host() {
        switch (pick(0, 9)) {
            case 0:
                // 55 to 80 characters put the colon behind the host before, at or past the cut at
                // 63.
                return run('h', 55, 80);
            case 1:
                return any({"", ":", "::", "fe80::1", "[::1]"});
            case 2:
                // Starts at 1, because a zero byte would end the list for both readers.
                return std::string("a") + static_cast<char>(pick(1, 31)) + "b";
            case 3:
                return "h\x7f";
            default:
                return std::to_string(pick(0, 255)) + "." + std::to_string(pick(0, 255)) + ".0." +
                       std::to_string(pick(1, 254));
        }
    }

    std::string gateway() {
        std::string g = host();
        if (pick(0, 5) != 0) g += ":" + number();
        if (pick(0, 7) == 0) g += ":" + number();  // a colon after the port
        g += "," + (pick(0, 6) == 0 ? run('t', 55, 80) : std::string("sh-1"));
        if (pick(0, 4) != 0) g += ":" + number() + (pick(0, 6) == 0 ? ":9" : "");
        g += "," + number();
        if (pick(0, 6) != 0) g += "#" + number();
        if (pick(0, 6) != 0) g += "#" + fraction();
        if (pick(0, 8) == 0) g += "#" + fraction();
        // Lengthens the last "#" part, often beyond the 31 characters of a part or the 63 of a
        // token.
        if (pick(0, 10) == 0) g += run('p', 20, 70);
        g += "," + number() + "," + (pick(0, 5) == 0 ? run('z', 0, 80) : "");
        if (pick(0, 12) == 0) g += ",";  // a token too many: the gateways shift
        return g;
    }

    void mutate(std::string& s) {
        // Commas, colons and hashes appear more than once so that they are drawn more often, as
        // they move the boundaries between tokens and parts.
        static const char kBytes[] = ",,,::##.0123456789-+ eExn\x01\x1f\x7f\x80\xff";
        // sizeof counts the terminating zero, so the last usable index is sizeof - 2 and a zero
        // byte is never drawn.
        const char c = kBytes[pick(0, static_cast<int>(sizeof(kBytes)) - 2)];
        // An empty list needs its own case, since pick(0, -1) would be an invalid range; only the
        // insertion then has an effect.
        const std::size_t at =
            s.empty() ? 0 : static_cast<std::size_t>(pick(0, static_cast<int>(s.size()) - 1));
        switch (pick(0, 2)) {
            case 0:
                s.insert(at, 1, c);
                break;
            case 1:
                if (!s.empty()) s.erase(at, 1);
                break;
            default:
                if (!s.empty()) s[at] = c;
                break;
        }
    }

    std::mt19937 rng_;
};

TEST(GatewayListIdentity, GeneratedAndMutatedLists) {
    ListMaker maker(20240611u);
    int compared = 0, gateways = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string list = maker.list();
        const std::int32_t count = maker.count();
        const std::string diff = difference(list, count);
        // Stops at the first mismatch and prints the count and the escaped list, which can be
        // added to the table above as a case of its own.
        ASSERT_EQ(diff, "") << "count " << count << ", list \"" << printable(list) << "\"";
        // Counting the reference's records is enough, as difference has just found the library's
        // to be the same.
        gateways += static_cast<int>(reference::readSwitchInfos(list, count).size());
        ++compared;
    }
    // The lists must have delivered gateways, not only refusals.
    EXPECT_EQ(compared, 20000);
    // Asks for more than one delivered gateway per list on average.
    EXPECT_GT(gateways, 20000);
}

}  // namespace
