// Hostile caller arguments at the boundary: null pointers, records whose
// texts have no NUL anywhere (every byte 0xFF), portal counts outside 0..16,
// extreme time-outs and numbers, every refused form of customer number, and
// error-text buffers of no size. Each is answered with a code (or, for
// QURO_GetErrorDescribe, with nothing written outside the buffer), never a
// crash, within a bound; AddressSanitizer in the asan build sees every read.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/clock.h"
#include "support/closed_port.h"
#include "support/fault_json.h"
#include "support/records.h"
#include "support/scripted_peer.h"
#include "log/messages.h"
#include "support/scripted_proxy.h"
#include "support/workdir.h"
#include "zmquro.h"

namespace {

using testsupport::closedPort;
using testsupport::loopbackPortals;
using testsupport::msSince;
using testsupport::noProxy;
using testsupport::PeerScript;
using testsupport::ScriptedPeer;

// A portal answer listing one gateway, 127.0.0.1:9000.
std::string gatewayAnswer() {
    std::vector<std::string> f(21);
    f[0] = "A";
    f[1] = "9000";
    f[4] = "Y";
    f[5] = "0";
    f[16] = "1";
    f[17] = "127.0.0.1:9000,a:1,0#1#0,0,";
    std::string out;
    for (const std::string& s : f) out += s + "|";
    return out;
}

PeerScript portalScript(const char* fault = "{}") {
    PeerScript s;
    s.fault = testsupport::faultFrom(fault);
    s.answers = {gatewayAnswer()};
    return s;
}

ProxyInfo allBytes(unsigned char b) {
    ProxyInfo p;
    std::memset(&p, b, sizeof(p));
    return p;
}

class Hostile : public ::testing::Test {
protected:
    void SetUp() override {
        portal_ = std::make_unique<ScriptedPeer>(portalScript());
        ASSERT_TRUE(portal_->ok());
        testsupport::writeFile("801", "01");
    }
    void TearDown() override { QURO_ExitInstance(); }

    // The record after a query, as "number:addr:port".
    static std::string firstEntry(const SwitchList& s) {
        return std::to_string(s.number) + ":" +
               std::string(s.entry[0].addr, strnlen(s.entry[0].addr, 68)) + ":" +
               std::to_string(s.entry[0].port);
    }

    // Run-log lines that begin with `prefix`.
    static int countLines(const std::string& prefix) {
        return testsupport::countLines(testsupport::logMessages(), prefix);
    }

    testsupport::ScopedWorkDir dir_;
    std::unique_ptr<ScriptedPeer> portal_;
};

// ---- the records of QURO_InitInstance ----------------------------------------

TEST_F(Hostile, StartUpRecords) {
    const int good = portal_->port();
    PortalAddrs ffPortals;
    std::memset(&ffPortals, 0xFF, sizeof(ffPortals));  // no NUL, port -1
    struct Case {
        const char* name;
        std::function<ProxyInfo()> proxy;      // null: a null pointer
        std::function<PortalAddrs()> portals;  // null: a null pointer
        std::int32_t initCode;
        std::int32_t queryCode;  // with the centre-code file present
    } cases[] = {
        {"null proxy", nullptr, [&] { return loopbackPortals({good}); }, QURO_ERR_INVALID_ARGUMENT,
         0},
        {"null portals", noProxy, nullptr, QURO_ERR_INVALID_ARGUMENT, 0},
        {"both null", nullptr, nullptr, QURO_ERR_INVALID_ARGUMENT, 0},
        // type 0xFFFFFFFF is no proxy type: every connection refuses.
        {"proxy every byte 0xFF", [] { return allBytes(0xFF); },
         [&] { return loopbackPortals({good}); }, 0, QURO_ERR_PROXY_TYPE},
        // Unterminated texts with a real type: the proxy address reads as
        // no address, so the proxy machine cannot be reached.
        {"proxy 0xFF texts, SOCKS5",
         [] {
             ProxyInfo p = allBytes(0xFF);
             p.type = QURO_PROXY_SOCKS5;
             return p;
         },
         [&] { return loopbackPortals({good}); }, 0, QURO_ERR_PROXY_CONNECT},
        {"proxy 0xFF texts, HTTP",
         [] {
             ProxyInfo p = allBytes(0xFF);
             p.type = QURO_PROXY_HTTP;
             return p;
         },
         [&] { return loopbackPortals({good}); }, 0, QURO_ERR_PROXY_CONNECT},
        {"portals every byte 0xFF", noProxy, [&] { return ffPortals; }, 0, QURO_ERR_CONNECT},
        {"number INT_MIN", noProxy,
         [&] {
             PortalAddrs p = loopbackPortals({good});
             p.number = INT_MIN;
             return p;
         },
         0, QURO_ERR_CONNECT},
        {"number -1", noProxy,
         [&] {
             PortalAddrs p = loopbackPortals({good});
             p.number = -1;
             return p;
         },
         0, QURO_ERR_CONNECT},
        // Counts above 16 use the 16 entries the record holds.
        {"number 17, 0xFF entries and one portal", noProxy,
         [&] {
             PortalAddrs p = ffPortals;
             p.number = 17;
             std::strcpy(p.entry[15].addr, "127.0.0.1");
             p.entry[15].port = good;
             return p;
         },
         0, 0},
        {"number INT_MAX", noProxy,
         [&] {
             PortalAddrs p = ffPortals;
             p.number = INT_MAX;
             std::strcpy(p.entry[3].addr, "127.0.0.1");
             p.entry[3].port = good;
             return p;
         },
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyInfo proxy{};
        PortalAddrs portals{};
        if (c.proxy) proxy = c.proxy();
        if (c.portals) portals = c.portals();
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(QURO_InitInstance(c.proxy ? &proxy : nullptr, c.portals ? &portals : nullptr,
                                    static_cast<char>(0xFF), 1),
                  c.initCode);
        EXPECT_LT(msSince(t0), 3000);
        SwitchList rec{};
        if (c.initCode != 0) {
            // Not started: queries are refused as before any start-up.
            EXPECT_EQ(QURO_GetSwitchList("801", 2, &rec, 1000, 0, 0, 0), QURO_ERR_NOT_STARTED);
            continue;
        }
        const auto t1 = std::chrono::steady_clock::now();
        EXPECT_EQ(QURO_GetSwitchList("801", 2, &rec, 1000, 0, 0, 0), c.queryCode);
        EXPECT_LT(msSince(t1), 6000);
        if (c.queryCode == 0) {
            EXPECT_EQ(firstEntry(rec), "1:127.0.0.1:9000");
        }
        QURO_ExitInstance();
    }
}

// ---- the arguments of QURO_GetSwitchList and QURO_RestoralContext ------------

TEST_F(Hostile, RefusedCustomerNumbers) {
    const PortalAddrs portals = loopbackPortals({portal_->port()});
    const ProxyInfo proxy = noProxy();
    ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), 0);
    // The library's own file names as decoys beside the run log.
    testsupport::writeLibraryDecoys();
    const auto files = testsupport::directorySnapshot();
    // A number with no NUL within 64 bytes is refused by its length before
    // anything reads on: the bytes after it are never looked at.
    char unterminated[80];
    std::memset(unterminated, '8', sizeof(unterminated));
    unterminated[sizeof(unterminated) - 1] = '\0';
    const std::string refused[] = {
        "",
        std::string(64, '7'),
        std::string(unterminated),
        "a/b",
        "a\\b",
        "c:x",
        "a|b",
        "a\tb",
        "a\r",
        "a\n",
        std::string("a\x01", 2),
        "a\x7f",
        ".",
        "..",
        "...",
        "801.",
        "801 ",
        "CON",
        "con.txt",
        "Prn",
        "AUX",
        "NUL",
        "nul.tar.gz",
        "COM1",
        "com9.log",
        "LPT1",
        "lpt9",
        "CON .txt",
        "CONIN$",
        "conout$",
        "COM\xb9",
        "LPT\xb3",
        // The library's own files and the run log.
        "libzmquro.so",
        "MORVEncode64.so",
        "zmquro.dll",
        "MORVEncode64.dll",
        "zmqurolog.txt",
        // Dots, blanks, "$" and bytes above 0x7F anywhere.
        ".801",
        "80.1",
        " 801",
        "80 1",
        "801$",
        "\xb2\xe9\xd1\xaf",
        "801\xff",
        // An overlong UTF-8 "..".
        "\xc0\xae\xc0\xae",
    };
    for (const std::string& n : refused) {
        SCOPED_TRACE(n);
        SwitchList rec;
        std::memset(&rec, 0x44, sizeof(rec));
        EXPECT_EQ(QURO_GetSwitchList(n.c_str(), 2, &rec, 1000, 0, 0, 0), QURO_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(rec.number, 0x44444444);  // untouched
        EXPECT_EQ(QURO_RestoralContext(n.c_str()), QURO_ERR_INVALID_ARGUMENT);
    }
    SwitchList rec;
    std::memset(&rec, 0x44, sizeof(rec));
    EXPECT_EQ(QURO_GetSwitchList(nullptr, 2, &rec, 1000, 0, 0, 0), QURO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(rec.number, 0x44444444);
    EXPECT_EQ(QURO_RestoralContext(nullptr), QURO_ERR_INVALID_ARGUMENT);
    // The portal heard nothing of any of it, no line was logged and no
    // file changed.
    EXPECT_TRUE(portal_->received().empty());
    EXPECT_EQ(countLines(zmq::logText(zmq::LogId::ApiQueryBegin)), 0);
    EXPECT_EQ(testsupport::directorySnapshot(), files);
}

// A null record is the caller's first fault: 0x1010 and its line, whatever
// the customer number; an unusable number is not logged (it may be null, or
// forge a line of its own).
TEST_F(Hostile, NullRecordComesBeforeTheCustomerNumber) {
    const PortalAddrs portals = loopbackPortals({portal_->port()});
    const ProxyInfo proxy = noProxy();
    ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), 0);
    struct Case {
        const char* name;
        const char* CustNo;
        int argumentLines;  // "input Arg:" lines
    } cases[] = {
        {"usable number", "801", 5},
        {"null number", nullptr, 0},
        {"empty number", "", 0},
        {"number with a line end", "801\r\n00:00:00 tid:0  forged", 0},
        {"the run log's name", "zmqurolog.txt", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = countLines(zmq::logText(zmq::LogId::ArgNullSwitchList));
        const int argsBefore = countLines("input Arg:");
        EXPECT_EQ(QURO_GetSwitchList(c.CustNo, 2, nullptr, 1000, 0, 0, 0),
                  QURO_ERR_NULL_SWITCHLIST);
        EXPECT_EQ(countLines(zmq::logText(zmq::LogId::ArgNullSwitchList)), before + 1);
        EXPECT_EQ(countLines("input Arg:"), argsBefore + c.argumentLines);
        EXPECT_EQ(countLines("forged"), 0);
    }
    EXPECT_EQ(countLines("restoral system center code"), 0);
    EXPECT_TRUE(portal_->received().empty());
}

TEST_F(Hostile, ExtremeNumbers) {
    const PortalAddrs portals = loopbackPortals({portal_->port()});
    const ProxyInfo proxy = noProxy();
    ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), 0);
    struct Case {
        const char* name;
        std::int32_t SwitchType, OverTime, IPType, QryType;
        char Reserved;
    } cases[] = {
        {"OverTime INT_MIN", 2, INT_MIN, 0, 0, 0},
        {"OverTime -1", 2, -1, 0, 0, 0},
        {"OverTime 0", 2, 0, 0, 0, 0},
        {"OverTime INT_MAX", 2, INT_MAX, 0, 0, 0},
        {"SwitchType INT_MIN", INT_MIN, 1000, 0, 0, 0},
        {"SwitchType INT_MAX", INT_MAX, 1000, 0, 0, 0},
        {"SwitchType -1", -1, 1000, 0, 0, 0},
        {"IPType INT_MIN", 2, 1000, INT_MIN, 0, 0},
        {"IPType INT_MAX", 2, 1000, INT_MAX, 0, 0},
        {"IPType -1", 2, 1000, -1, 0, 0},
        {"QryType INT_MIN", 2, 1000, 0, INT_MIN, 0},
        {"QryType INT_MAX", 2, 1000, 0, INT_MAX, 0},
        {"Reserved 0xFF", 2, 1000, 0, 0, static_cast<char>(0xFF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwitchList rec;
        std::memset(&rec, 0x55, sizeof(rec));
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(QURO_GetSwitchList("801", c.SwitchType, &rec, c.OverTime, c.Reserved, c.IPType,
                                     c.QryType),
                  0);
        EXPECT_LT(msSince(t0), 3000);
        EXPECT_EQ(firstEntry(rec), "1:127.0.0.1:9000");
        EXPECT_EQ(static_cast<unsigned char>(rec.entry[1].addr[0]), 0x55);
    }
}

TEST_F(Hostile, ExtremeTimeOutsAgainstAPortalThatNeverAnswers) {
    // Any requested time-out becomes 1, 2 or 3 seconds per step; the call
    // makes the query and one re-resolution (which meets a portal still
    // busy with the first connection: no key-exchange answer either).
    struct Case {
        std::int32_t OverTime;
        long long boundMs;
    } cases[] = {{INT_MIN, 5000}, {INT_MAX, 12000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.OverTime);
        ScriptedPeer stalled(portalScript(testsupport::kStallAnswer));
        ASSERT_TRUE(stalled.ok());
        const PortalAddrs portals = loopbackPortals({stalled.port()});
        const ProxyInfo proxy = noProxy();
        ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), 0);
        SwitchList rec{};
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(QURO_GetSwitchList("801", 2, &rec, c.OverTime, 0, 0, 0), QURO_ERR_REQ_RECV);
        EXPECT_LT(msSince(t0), c.boundMs);
        EXPECT_EQ(rec.number, 0);
        QURO_ExitInstance();
    }
}

// Unterminated proxy user name and password go out cut to their fields:
// 127 and 63 bytes in the SOCKS 5 request, base64 of at most 127 characters
// in the HTTP header.
TEST_F(Hostile, UnterminatedProxyCredentials) {
    using namespace testsupport;
    const std::uint16_t target = portal_->port();
    const ProxyScript socks5 = {readBytes(4),
                                sendBytes(bytesOf({5, 2})),
                                readBytes(3 + 127 + 63),
                                sendBytes(bytesOf({1, 0})),
                                readBytes(10),
                                sendBytes(bytesOf({5, 0, 0, 1, 127, 0, 0, 1, 0, 80})),
                                relay()};
    const ProxyScript http = {readHead(), sendBytes("HTTP/1.0 200 Connection established\r\n\r\n"),
                              relay()};
    struct Case {
        std::int32_t type;
        ProxyScript script;
    } cases[] = {{QURO_PROXY_SOCKS5, socks5}, {QURO_PROXY_HTTP, http}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ScriptedProxy proxyServer({c.script}, target);
        ASSERT_TRUE(proxyServer.ok());
        ProxyInfo proxy = allBytes('u');
        std::memset(proxy.proxyPassword, 'p', sizeof(proxy.proxyPassword));
        std::memset(proxy.proxyAddress, 0, sizeof(proxy.proxyAddress));
        std::strcpy(proxy.proxyAddress, "127.0.0.1");
        proxy.proxyPort = proxyServer.port();
        proxy.type = c.type;
        const PortalAddrs portals = loopbackPortals({target});
        ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), 0);
        SwitchList rec{};
        EXPECT_EQ(QURO_GetSwitchList("801", 2, &rec, 1000, 0, 0, 0), 0);
        EXPECT_EQ(firstEntry(rec), "1:127.0.0.1:9000");
        QURO_ExitInstance();
        const std::vector<std::string> got = proxyServer.received();
        ASSERT_FALSE(got.empty());
        if (c.type == QURO_PROXY_SOCKS5) {
            ASSERT_GE(got[0].size(), 4u + 3 + 127 + 63);
            const std::string auth = got[0].substr(4, 3 + 127 + 63);
            EXPECT_EQ(auth, bytesOf({1, 127}) + std::string(127, 'u') + bytesOf({63}) +
                                std::string(63, 'p'));
        } else {
            // The first 127 "u" fill the 127 characters the header takes:
            // base64 of them, and no colon or password after them.
            std::string base64;
            for (int i = 0; i < 42; ++i) base64 += "dXV1";
            base64 += "dQ==";
            EXPECT_NE(got[0].find("\r\nProxy-Authorization: Basic " + base64 + "\r\n"),
                      std::string::npos)
                << got[0];
        }
    }
}

// ---- QURO_GetErrorDescribe ----------------------------------------------------

TEST(HostileDescribe, BuffersOfNoSizeAndCodesOutsideTheTable) {
    struct Case {
        std::int32_t code;
        std::int32_t size;  // what the caller says its buffer holds
        int written;        // bytes that may change (the rest keep their guard)
        bool text;          // whether a text starts the buffer
    } cases[] = {
        {QURO_ERR_CONNECT, 0, 0, false},
        {QURO_ERR_CONNECT, -1, 0, false},
        {QURO_ERR_CONNECT, INT_MIN, 0, false},
        {QURO_ERR_CONNECT, 1, 1, false},
        {INT_MIN, 32, 32, false},
        {INT_MAX, 32, 32, false},
        {-1, 32, 32, false},
        {QURO_ERR_INVALID_ARGUMENT + 1, 32, 32, false},
        {QURO_ERR_CONNECT, 32, 32, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.size));
        char buf[48];
        std::memset(buf, 0x7E, sizeof(buf));
        QURO_GetErrorDescribe(c.code, buf, c.size);
        for (int i = c.written; i < static_cast<int>(sizeof(buf)); ++i) {
            ASSERT_EQ(buf[i], '\x7E') << "byte " << i << " written";
        }
        if (c.written > 0) {
            EXPECT_EQ(buf[c.written - 1], '\0');
            EXPECT_EQ(buf[0] != '\0', c.text);
        }
        QURO_GetErrorDescribe(c.code, nullptr, c.size);  // nothing to write to
    }
}

}  // namespace
