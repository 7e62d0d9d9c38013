// numericEndpoint against an independent reader: glibc's inet_aton (the
// forms of inet_addr) and inet_pton (AF_INET6), on a set of texts generated
// around every edge of both grammars, not listed beside the parser: one to
// five parts, each part at and around its limit in decimal, octal and
// hexadecimal, with leading zeros, empty, and with junk before and after;
// IPv6 texts of 0 to 9 groups with "::" at every place, groups of 0 to 5
// digits, a dotted tail at the end and elsewhere, a ':' after the last
// group, zone ids, brackets, mapped and unspecified forms; and random texts
// of the grammars' own characters from a fixed seed. Linux only: the
// oracle is glibc's.
//
// The library differs from glibc on purpose (docs/decisions.md, "Addresses
// are numeric literals" and "An IPv4-mapped address is its IPv4 host"), and
// the oracle's verdict is adjusted for exactly that, once, in oracle():
// - the whole text must be the address: glibc's inet_aton stops at the
//   first blank and takes anything after it;
// - a text longer than the address field's 67 bytes is none (the field
//   holds no more);
// - 255.255.255.255 in IPv4 text is none (inet_addr's "no address");
// - an IPv4-mapped address (::ffff:a.b.c.d) is the IPv4 address a.b.c.d;
// - the unspecified address (0.0.0.0, ::, and so ::ffff:0.0.0.0) is none.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "text/address.h"

namespace {

struct Reading {
    bool ok = false;
    bool v6 = false;
    std::uint8_t bytes[16] = {};

    bool operator==(const Reading& o) const {
        return ok == o.ok && (!ok || (v6 == o.v6 && std::memcmp(bytes, o.bytes, v6 ? 16 : 4) == 0));
    }
};

std::ostream& operator<<(std::ostream& os, const Reading& r) {
    if (!r.ok) return os << "none";
    char text[64];
    inet_ntop(r.v6 ? AF_INET6 : AF_INET, r.bytes, text, sizeof(text));
    return os << text;
}

Reading library(const std::string& text) {
    plat::SockAddr a;
    Reading r;
    r.ok = zmq::numericEndpoint(text.c_str(), 80, &a);
    if (r.ok) {
        r.v6 = a.family == plat::Family::V6;
        std::memcpy(r.bytes, a.bytes, 16);
    }
    return r;
}

bool allBytes(const std::uint8_t* p, std::size_t n, std::uint8_t v) {
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != v) return false;
    }
    return true;
}

// glibc's verdict, adjusted for the library's documented differences (see
// the head of this file).
Reading oracle(const std::string& text) {
    Reading r;
    if (text.size() > static_cast<std::size_t>(zmq::kAddressTextMax)) return r;
    in_addr a4;
    in6_addr a6;
    if (inet_aton(text.c_str(), &a4) != 0) {
        for (char c : text) {
            if (std::isspace(static_cast<unsigned char>(c))) return r;  // the whole text
        }
        std::memcpy(r.bytes, &a4, 4);
        if (allBytes(r.bytes, 4, 0xFF)) return Reading();  // inet_addr's "no address"
    } else if (inet_pton(AF_INET6, text.c_str(), &a6) == 1) {
        static const std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        if (std::memcmp(&a6, kMapped, 12) == 0) {
            std::memcpy(r.bytes, reinterpret_cast<const std::uint8_t*>(&a6) + 12, 4);
        } else {
            r.v6 = true;
            std::memcpy(r.bytes, &a6, 16);
        }
    } else {
        return r;
    }
    if (allBytes(r.bytes, r.v6 ? 16 : 4, 0)) return Reading();  // unspecified
    r.ok = true;
    return r;
}

// ---- the generated set -------------------------------------------------------

std::string inBase(std::uint64_t v, int base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), digits[v % static_cast<unsigned>(base)]);
        v /= static_cast<unsigned>(base);
    } while (v != 0);
    return s;
}

// One number as inet_addr's grammar writes it, and as it nearly does.
std::vector<std::string> writings(std::uint64_t v) {
    const std::string dec = inBase(v, 10, false), oct = inBase(v, 8, false);
    return {dec,
            "0" + oct,
            "000" + oct,
            "0x" + inBase(v, 16, false),
            "0X" + inBase(v, 16, true),
            "0x00" + inBase(v, 16, false),
            dec + "8",  // an octal digit out of base when it begins with 0
            "0" + dec,  // the decimal digits read as octal
            "0x" + inBase(v, 16, false) + "g"};
}

// Values at and around the limit of a part of `bytes` bytes, and above 32
// bits.
std::vector<std::uint64_t> aroundLimit(int bytes) {
    const std::uint64_t limit = bytes >= 4 ? 0xFFFFFFFFull : (1ull << (8 * bytes)) - 1;
    return {0,
            1,
            7,
            8,
            9,
            10,
            15,
            16,
            127,
            128,
            limit - 1,
            limit,
            limit + 1,
            0xFFFFFFFFull,
            0x100000000ull,
            0xFFFFFFFFFFFFFFFFull};
}

void ipv4Texts(std::set<std::string>* out) {
    const std::vector<std::string> others = {"0", "1", "255"};
    for (int k = 1; k <= 5; ++k) {
        // The parts other than the varied one, counted in base 3.
        int combos = 1;
        for (int i = 1; i < k; ++i) combos *= 3;
        for (int pos = 0; pos < k; ++pos) {
            const int bytes = pos < k - 1 || k == 5 ? 1 : 5 - k;
            std::vector<std::string> forms;
            for (std::uint64_t v : aroundLimit(bytes)) {
                for (const std::string& w : writings(v)) forms.push_back(w);
            }
            forms.push_back("");                      // an empty part
            forms.push_back("18446744073709551616");  // 2^64
            for (const std::string& form : forms) {
                for (int c = 0; c < combos; ++c) {
                    std::string text;
                    for (int i = 0, rest = c; i < k; ++i) {
                        if (i > 0) text += '.';
                        if (i == pos) {
                            text += form;
                        } else {
                            text += others[static_cast<std::size_t>(rest % 3)];
                            rest /= 3;
                        }
                    }
                    out->insert(text);
                }
            }
        }
    }
    // Leading zeros up to the field's length and past it.
    for (int zeros : {30, 60, 62, 63, 64, 65, 66, 70}) {
        out->insert(std::string(static_cast<std::size_t>(zeros), '0') + "1");
        out->insert("1.2.3." + std::string(static_cast<std::size_t>(zeros), '0') + "4");
    }
}

void ipv6Texts(std::set<std::string>* out) {
    const std::vector<std::string> groups = {"0",    "1",    "f",     "FFFF", "ffff",
                                             "abcd", "0000", "00000", "1234", "12345",
                                             "",     "g",    "-1",    "0x1"};
    const std::vector<std::string> tails = {
        "1.2.3.4",  "0.0.0.0",   "0.0.0.1",   "255.255.255.255", "1.2.3",  "1.2.3.4.5", "01.2.3.4",
        "1.2.3.04", "256.1.1.1", "1.2.3.256", "1.2.3.",          ".1.2.3", "1a.2.3.4"};
    for (int n = 0; n <= 9; ++n) {
        for (int gap = -1; gap <= n; ++gap) {        // "::" before group `gap`, -1 for none
            for (int vary = 0; vary <= n; ++vary) {  // n: the dotted tail instead
                const std::vector<std::string>& forms = vary < n ? groups : tails;
                for (const std::string& form : forms) {
                    for (const char* other : {"0", "1"}) {
                        std::string text;
                        for (int i = 0; i < n; ++i) {
                            if (i == gap)
                                text += "::";
                            else if (i > 0)
                                text += ':';
                            text += i == vary ? form : other;
                        }
                        if (gap == n) text += "::";
                        out->insert(text);
                        if (vary == n) {
                            // The tail at the end, after a ':' (or "::" ending the groups).
                            out->insert(text + (gap == n || n == 0 ? "" : ":") + form);
                            if (n == 0) out->insert("::" + form);
                        }
                        out->insert(text + ":");  // a ':' after the last group
                    }
                }
            }
        }
    }
    for (const char* prefix :
         {"::ffff:", "::FFFF:", "0:0:0:0:0:ffff:", "::fffe:", "::1:ffff:", "64:ff9b::", "::"}) {
        for (const std::string& t : tails) out->insert(prefix + t);
    }
    for (const char* t : {"::ffff:0:0", "::ffff:0:1", "::ffff:ffff:ffff", "fe80::1%eth0",
                          "fe80::1%1", "[::1]", "[::1]:80", "::1:", ":::", ":::1", "1:::2",
                          "1::2::3", "::1::", "1.2.3.4::", "::1.2.3.4:5"}) {
        out->insert(t);
    }
}

// Junk before and after texts of the set: every text, with one of these at
// one end.
void withJunk(std::set<std::string>* out) {
    const char* junk[] = {" ",  "\t", "\n", "\r", "+", "-", ".",    ":",   "x",
                          "0x", "a",  "/",  "%",  "]", "[", "\x80", "\xff"};
    const std::vector<std::string> base = {
        "1.2.3.4", "127.1", "0x7f.1", "1", "::1", "::ffff:1.2.3.4", "fe80::1", "1:2:3:4:5:6:7:8"};
    for (const std::string& b : base) {
        for (const char* j : junk) {
            out->insert(j + b);
            out->insert(b + j);
            out->insert(b + j + "junk");
        }
    }
}

// Random texts of the grammars' own characters and pieces, from a fixed
// seed so that a failure repeats.
void randomTexts(std::set<std::string>* out) {
    std::mt19937 rng(20240607u);
    const std::vector<std::string> pieces = {
        "0",   "1",  "7",  "8",    "9",     "f", "F", "x",  "X",       "ff", "255",
        "256", "0x", "00", "ffff", "12345", ".", ":", "::", "1.2.3.4", " ",  "g"};
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 14);
    for (int i = 0; i < 30000; ++i) {
        std::string text;
        for (int n = length(rng); n > 0; --n) text += pieces[piece(rng)];
        out->insert(text);
    }
}

TEST(AddressOracle, NumericEndpointAgreesWithGlibcOnTheGeneratedSet) {
    std::set<std::string> texts;
    ipv4Texts(&texts);
    ipv6Texts(&texts);
    withJunk(&texts);
    randomTexts(&texts);
    int accepted = 0, v6 = 0, wrong = 0;
    for (const std::string& text : texts) {
        const Reading want = oracle(text), got = library(text);
        if (want.ok) ++accepted;
        if (want.ok && want.v6) ++v6;
        if (!(got == want) && ++wrong <= 40) {
            ADD_FAILURE() << '"' << text << "\": the library reads " << got << ", glibc (adjusted) "
                          << want;
        }
    }
    EXPECT_EQ(wrong, 0) << "texts the library reads otherwise than glibc";
    // The set reaches both verdicts in both grammars.
    EXPECT_GT(texts.size(), 50000u);
    EXPECT_GT(accepted, 5000);
    EXPECT_GT(v6, 1000);
    EXPECT_GT(static_cast<int>(texts.size()) - accepted, 20000);
}

// The port's own edges, with an address that passes.
TEST(AddressOracle, PortsFromOneTo65535) {
    for (const int port : {-1, 0, 1, 2, 65534, 65535, 65536, 70000}) {
        plat::SockAddr a;
        EXPECT_EQ(zmq::numericEndpoint("1.2.3.4", port, &a), port >= 1 && port <= 65535) << port;
        EXPECT_EQ(zmq::numericEndpoint("::1", port, &a), port >= 1 && port <= 65535) << port;
    }
}

}  // namespace
