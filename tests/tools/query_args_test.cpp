// quro-query's argument checks: what is accepted as given, and that every
// refusal says why.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "exit_status.h"
#include "explain/peer_words.h"
#include "query_args.h"
#include "zmquro.h"

using namespace quroquery;

TEST(QueryArgs, HostPortAcceptsNumericForms) {
    struct Case {
        const char* text;
        const char* host;
        int port;
        bool v6;
    } cases[] = {
        {"127.0.0.1:47001", "127.0.0.1", 47001, false},
        {"1.2.3:1", "1.2.3", 1, false},
        {"01.2.3.4:65535", "01.2.3.4", 65535, false},
        {"[::1]:47001", "::1", 47001, true},
        {"[fe80::1:2]:9", "fe80::1:2", 9, true},
        {"[::ffff:10.0.0.1]:80", "::ffff:10.0.0.1", 80, true},
    };
    for (const Case& c : cases) {
        HostPort hp;
        EXPECT_EQ("", parseHostPort(c.text, &hp)) << c.text;
        EXPECT_EQ(c.host, hp.host) << c.text;
        EXPECT_EQ(c.port, hp.port) << c.text;
        EXPECT_EQ(c.v6, hp.v6) << c.text;
    }
}

TEST(QueryArgs, HostPortRefusalsSayWhy) {
    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"127.0.0.1", "expected ADDRESS:PORT"},
        {"::1:47001", "IPv6 address goes in brackets"},
        {"portal-a:47001", "not a numeric IPv4 address"},
        {"256.0.0.1:47001", "not a numeric IPv4 address"},
        {"0.0.0.0:47001", "not a numeric IPv4 address"},
        {"1.2.3.4.5:47001", "not a numeric IPv4 address"},
        {"1..2.3:47001", "not a numeric IPv4 address"},
        {"255.255.255.255:47001", "not a numeric IPv4 address"},
        {"[::]:47001", "not a numeric IPv6 address"},
        {"1.2.3.4:0", "from 1 to 65535"},
        {"1.2.3.4:65536", "from 1 to 65535"},
        {"1.2.3.4:99999999999", "from 1 to 65535"},
        {"1.2.3.4:-1", "from 1 to 65535"},
        {"1.2.3.4:", "from 1 to 65535"},
        {"1.2.3.4:4700x", "from 1 to 65535"},
        {"[::1]47001", "expected [IPV6-ADDRESS]:PORT"},
        {"[::1", "expected [IPV6-ADDRESS]:PORT"},
        {"[host]:1", "not a numeric IPv6 address"},
        {"[::1%eth0]:1", "not a numeric IPv6 address"},
        {"[1::2::3]:1", "not a numeric IPv6 address"},
        {"[::1::]:1", "not a numeric IPv6 address"},
    };
    for (const Case& c : cases) {
        HostPort hp;
        const std::string why = parseHostPort(c.text, &hp);
        EXPECT_NE(std::string::npos, why.find(c.reason)) << c.text << ": " << why;
    }
}

// How the tool writes an address back for the user (the explanation's
// words): IPv6 in brackets, so that it can be pasted into --portal.
TEST(QueryArgs, AddressTextBracketsIPv6) {
    EXPECT_EQ("127.0.0.1:47001", quroexplain::addressText("127.0.0.1", 47001));
    EXPECT_EQ("[::1]:47001", quroexplain::addressText("::1", 47001));
}

TEST(QueryArgs, ProxyUrls) {
    ProxyUrl p;
    ASSERT_EQ("", parseProxy("socks5://bob@10.1.1.1:1080/", &p));
    EXPECT_EQ(ProxyKind::Socks5, p.kind);
    EXPECT_EQ("bob", p.user);
    EXPECT_EQ("10.1.1.1", p.at.host);
    EXPECT_EQ(1080, p.at.port);
    // ProxyInfo.type takes the kind's number as it stands.
    EXPECT_EQ(QURO_PROXY_SOCKS4, static_cast<int>(ProxyKind::Socks4));
    EXPECT_EQ(QURO_PROXY_HTTP, static_cast<int>(ProxyKind::Http));

    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"10.1.1.1:1080", "expected socks4://"},
        {"ftp://10.1.1.1:21", "unknown proxy kind 'ftp'"},
        {"http://bob:secret@10.1.1.1:3128", "a password is never taken from the command line"},
        {"socks4://bob@10.1.1.1:1080", "a SOCKS4 proxy takes no user name"},
        {"socks5://@10.1.1.1:1080", "the user name before '@' is empty"},
        {"socks5://[::1]1080", "expected [IPV6-ADDRESS]:PORT"},
        {"http://proxy.example:3128", "not a numeric IPv4 address"},
    };
    for (const Case& c : cases) {
        ProxyUrl q;
        const std::string why = parseProxy(c.text, &q);
        EXPECT_NE(std::string::npos, why.find(c.reason)) << c.text << ": " << why;
    }
    ProxyUrl q;
    EXPECT_NE("", parseProxy("socks5://" + std::string(128, 'u') + "@10.1.1.1:1080", &q));
    // The library reaches an IPv6 proxy machine too.
    ProxyUrl v6;
    ASSERT_EQ("", parseProxy("socks5://bob@[::1]:1080", &v6));
    EXPECT_EQ("::1", v6.at.host);
    EXPECT_EQ(1080, v6.at.port);
    // An IPv4-mapped address is taken as written: the library reaches its
    // IPv4 host, on every platform.
    for (const char* mapped :
         {"socks5://[::ffff:127.0.0.1]:1080", "http://[0:0:0:0:0:ffff:7f00:1]:3128"}) {
        ProxyUrl m;
        EXPECT_EQ("", parseProxy(mapped, &m)) << mapped;
    }
}

TEST(QueryArgs, TimeoutIsAboveZero) {
    std::int32_t ms = 0;
    EXPECT_EQ("", parseTimeout("1", &ms));
    EXPECT_EQ(1, ms);
    EXPECT_EQ("", parseTimeout("2147483647", &ms));
    EXPECT_EQ(2147483647, ms);
    for (const char* bad : {"0", "-1", "", "1.5", "abc", "2147483648", " 10", "010"}) {
        EXPECT_NE("", parseTimeout(bad, &ms)) << bad;
    }
}

TEST(QueryArgs, TypeAndProducer) {
    std::int32_t type = -1;
    EXPECT_EQ("", parseGatewayType("0", &type));
    EXPECT_EQ(0, type);
    EXPECT_NE("", parseGatewayType("-2", &type));
    char producer = 'x';
    EXPECT_EQ("", parseProducer("", &producer));
    EXPECT_EQ('\0', producer);
    EXPECT_EQ("", parseProducer("Q", &producer));
    EXPECT_EQ('Q', producer);
    for (const char* bad : {"AB", " ", "\t", "\x80"}) {
        EXPECT_NE("", parseProducer(bad, &producer)) << bad;
    }
}

namespace {

RawOptions minimal() {
    RawOptions raw;
    raw.portals = {"127.0.0.1:47001"};
    raw.customer = "801";
    return raw;
}

}  // namespace

TEST(QueryArgs, CheckOptionsFillsEverything) {
    RawOptions raw = minimal();
    raw.portals.push_back("[::1]:47002");
    raw.proxy = "http://bob@10.0.0.1:3128";
    raw.type = "6";
    raw.family = "ipv6";
    raw.timeout = "1000";
    raw.producer = "Q";
    Options o;
    ASSERT_EQ("", checkOptions(raw, &o));
    ASSERT_EQ(2u, o.portals.size());
    EXPECT_TRUE(o.portals[1].v6);
    EXPECT_EQ(ProxyKind::Http, o.proxy.kind);
    EXPECT_EQ("801", o.customer);
    EXPECT_EQ(6, o.type);
    EXPECT_TRUE(o.ipv6);
    EXPECT_EQ(1000, o.timeout);
    EXPECT_EQ('Q', o.producer);
}

TEST(QueryArgs, CheckOptionsRefusals) {
    struct Case {
        const char* what;
        void (*change)(RawOptions*, Options*);
        const char* reason;
    } cases[] = {
        {"no portal", [](RawOptions* r, Options*) { r->portals.clear(); }, "--portal is required"},
        {"17 portals", [](RawOptions* r, Options*) { r->portals.assign(17, "127.0.0.1:1"); },
         "at most 16 portals"},
        {"bad portal", [](RawOptions* r, Options*) { r->portals = {"1.2.3.4:0"}; },
         "--portal 1.2.3.4:0: the port must be"},
        {"bad proxy", [](RawOptions* r, Options*) { r->proxy = "ftp://1.2.3.4:1"; }, "--proxy: "},
        {"empty customer", [](RawOptions* r, Options*) { r->customer = ""; }, "--customer"},
        {"customer as a path", [](RawOptions* r, Options*) { r->customer = "../801"; },
         "only letters, digits"},
        {"long customer", [](RawOptions* r, Options*) { r->customer = std::string(64, '8'); },
         "1 to 63 characters"},
        {"device name", [](RawOptions* r, Options*) { r->customer = "com1"; },
         "a Windows device name"},
        {"bad family", [](RawOptions* r, Options*) { r->family = "ipv5"; }, "--family ipv5"},
        {"zero time-out", [](RawOptions* r, Options*) { r->timeout = "0"; },
         "--timeout 0: the time-out must be"},
        {"bad type", [](RawOptions* r, Options*) { r->type = "x"; }, "--type x"},
        {"long producer", [](RawOptions* r, Options*) { r->producer = "AB"; },
         "--producer takes exactly one character"},
        {"restore with fresh",
         [](RawOptions*, Options* o) {
             o->restore = true;
             o->fresh = true;
         },
         "--restore takes none of"},
        {"restore with a type",
         [](RawOptions* r, Options* o) {
             o->restore = true;
             r->typeGiven = true;
         },
         "--restore takes none of"},
    };
    for (const Case& c : cases) {
        RawOptions raw = minimal();
        Options o;
        c.change(&raw, &o);
        const std::string why = checkOptions(raw, &o);
        EXPECT_NE(std::string::npos, why.find(c.reason)) << c.what << ": " << why;
    }
}

// A script tells the causes apart by these numbers: every code has its row,
// and a code added to the list needs one.
TEST(ExitStatus, EveryErrorCodeHasItsClass) {
    const std::map<std::int32_t, ExitStatus> rows = {
        {0, kExitOk},
        {0x1001, kExitOther},  // a start-up code; the start-up itself exits with kExitStartUp
        {0x1002, kExitOther},
        {0x1003, kExitConnection},  // no socket
        {0x1004, kExitOther},       // unknown proxy type: the caller's fault
        {0x1005, kExitMismatch},
        {0x1006, kExitConnection},
        {0x1007, kExitConnection},
        {0x1008, kExitMismatch},
        {0x1009, kExitMismatch},
        {0x100A, kExitConnection},
        {0x100B, kExitConnection},
        {0x100C, kExitMismatch},
        {0x100D, kExitMismatch},
        {0x100E, kExitConnection},
        {0x100F, kExitCenterCode},
        {0x1010, kExitOther},
        {0x1011, kExitRefused},
        {0x1012, kExitRefused},
        {0x1013, kExitRefused},
        {0x1014, kExitRefused},
        {0x1015, kExitRefused},
        {0x1016, kExitProxy},
        {0x1017, kExitProxy},
        {0x1018, kExitOther},
        {0x1019, kExitRefused},
        {0x101A, kExitOther},
        {0x7777, kExitOther},  // no code of the list
        {-1, kExitOther},
    };
    for (const auto& [code, status] : rows) {
        EXPECT_EQ(status, exitStatusOf(code)) << std::hex << "0x" << code;
    }
#define QQ_HAS_ROW(code, name, utf8, gbk) EXPECT_EQ(1u, rows.count(code)) << #name " has no row";
    QURO_ERROR_LIST(QQ_HAS_ROW)
#undef QQ_HAS_ROW
    // Every status a failure can get is listed in --help.
    const std::string help = exitStatusHelp();
#define QQ_LISTED(code, name, utf8, gbk)                                                     \
    EXPECT_NE(std::string::npos,                                                             \
              help.find("  " + std::to_string(static_cast<int>(exitStatusOf(code))) + "  ")) \
        << #name;
    QURO_ERROR_LIST(QQ_LISTED)
#undef QQ_LISTED
}
