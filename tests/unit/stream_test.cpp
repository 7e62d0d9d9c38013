// CSConnectStream against a scripted peer: connect, key exchange, framed
// exchange, and every failure code with its log line.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>

#include "log/line_reader.h"
#include "log/messages.h"
#include "log/run_log.h"
#include "stream/connect_stream.h"
#include "stream/timeout.h"
#include "support/clock.h"
#include "support/closed_port.h"
#include "support/fault_json.h"
#include "support/loopback_server.h"
#include "support/records.h"
#include "support/scripted_peer.h"
#include "support/stream_fixture.h"
#include "support/workdir.h"

namespace {

using testsupport::closedPort;
using testsupport::logMessages;
using testsupport::noProxy;
using testsupport::PeerScript;
using testsupport::portalList;
using testsupport::ScriptedPeer;

// Whether a line of the run log begins with `prefix`, and how many do.
bool logHas(const std::string& prefix) { return testsupport::hasLine(logMessages(), prefix); }
int logCount(const std::string& prefix) { return testsupport::countLines(logMessages(), prefix); }

class StreamTest : public testsupport::StreamFixture {};

TEST(StreamTimeout, MapsToWholeSeconds) {
    const std::pair<int, int> cases[] = {{1000, 1000},  {1001, 2000}, {2999, 2000}, {3000, 3000},
                                         {60000, 3000}, {0, 1000},    {-5, 1000},   {999, 1000}};
    for (auto& c : cases) EXPECT_EQ(zmq::streamTimeoutMs(c.first), c.second) << c.first;
}

TEST_F(StreamTest, ConnectsToFirstReachableEntryAndExchanges) {
    PeerScript script;
    script.answers = {"A|9000||||Y|first", "A|9000||||Y|second"};
    ScriptedPeer peer(script);
    ASSERT_TRUE(peer.ok());
    PortalAddrs list = portalList({{"127.0.0.1", closedPort()},
                                   {"::1", closedPort()},   // a socket of its own family
                                   {"no-such-host", 9000},  // never resolved
                                   {"127.0.0.1", peer.port()}});
    zmq::CSConnectStream s(3000);
    std::int32_t index = -1;
    ASSERT_EQ(s.open(noProxy(), list, &index, zmq::FamilySetting::FromEachEntry, 0), 0);
    EXPECT_EQ(index, 3);
    EXPECT_TRUE(s.reachedDirectIPv4());
    char answer[2048];
    ASSERT_EQ(s.sendAndrecv("R|9000|801|", answer, sizeof(answer)), 0);
    EXPECT_STREQ(answer, "A|9000||||Y|first");
    ASSERT_EQ(s.sendAndrecv("R|5129|", answer, sizeof(answer)), 0);
    EXPECT_STREQ(answer, "A|9000||||Y|second");
    s.close();
    EXPECT_EQ(peer.received(), (std::vector<std::string>{"R|9000|801|", "R|5129|"}));
    EXPECT_EQ(logCount("connect_normal failed: "), 3);
    EXPECT_TRUE(logHas(zmq::logText(zmq::LogId::OpenEnd)));
}

// Only numeric addresses of a host with a port 1..65535 are connected to.
// Each refused text would once have reached the peer on 127.0.0.1 (a port
// cut to its low 16 bits; the unspecified addresses, which Linux connects
// to the local host); each fails like an unreachable address, and the walk
// goes on. inet_addr's forms name 127.0.0.1 and reach the peer, an
// IPv4-mapped entry over an IPv4 socket whatever family the caller fixed.
TEST_F(StreamTest, OnlyNumericAddressesWithAUsablePortAreConnected) {
    ScriptedPeer peer(PeerScript{});
    ASSERT_TRUE(peer.ok());
    const int p = peer.port();
    PortalAddrs list = portalList({{"127.0.0.1", p + 65536},
                                   {"127.0.0.1", p - 65536},
                                   {"127.0.0.1", 0},
                                   {"0.0.0.0", p},
                                   {"0", p},
                                   {"::ffff:0.0.0.0", p},
                                   {" 127.0.0.1", p},
                                   {"127.0.0.1\r\n", p},
                                   {"localhost", p},
                                   {"127.0.0.1:80", p},
                                   {"127.1", p}});
    zmq::CSConnectStream s(1000);
    std::int32_t index = -1;
    ASSERT_EQ(s.open(noProxy(), list, &index, zmq::FamilySetting::FromEachEntry, 0), 0);
    EXPECT_EQ(index, 10);
    s.close();
    EXPECT_EQ(peer.connections(), 1);
    EXPECT_EQ(logCount("connect_normal::IP="), 11);
    EXPECT_EQ(logCount("connect_normal failed: "), 10);
    const std::pair<const char*, std::int32_t> reached[] = {
        {"127.0.1", 0},    {"0x7f.0.0.1", 0}, {"0177.0.0.1", 0},       {"127.000.000.001", 0},
        {"2130706433", 0}, {"0x7f000001", 0}, {"::ffff:127.0.0.1", 0}, {"::ffff:127.0.0.1", 1}};
    for (const auto& [text, fixedV6] : reached) {
        SCOPED_TRACE(std::string(text) + (fixedV6 ? ", family fixed to IPv6" : ""));
        const zmq::FamilySetting family =
            fixedV6 ? zmq::FamilySetting::FixedIPv6 : zmq::FamilySetting::FromEachEntry;
        ASSERT_EQ(s.open(noProxy(), portalList({{text, p}}), &index, family, fixedV6), 0);
        s.close();
    }
    EXPECT_EQ(peer.connections(), 9);

    // The speed probe's attempts too.
    zmq::CSConnectStream probe(1000);
    probe.setProbeTimeouts(true);
    EXPECT_EQ(probe.probeConnect(noProxy(), portalList({{"0.0.0.0", p}, {"127.0.0.1", p + 65536}})),
              QURO_ERR_CONNECT);
    EXPECT_EQ(peer.connections(), 9);
}

// A refusal is read from SO_ERROR once the wait reports it: its line gives
// the system's error, the same one the attempt's failure line gives.
TEST_F(StreamTest, RefusedAddressFailsAtOnceNotAfterTheTimeOut) {
    const std::uint16_t port = closedPort();
    PortalAddrs list = portalList({{"127.0.0.1", port}, {"127.0.0.1", port}});
    zmq::CSConnectStream s(3000);
    std::int32_t index = -1;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(s.open(noProxy(), list, &index, zmq::FamilySetting::FromEachEntry, 0),
              QURO_ERR_CONNECT);
    const long long ms = testsupport::msSince(t0);
    EXPECT_LT(ms, 2500);  // two refusals, not two 3-second waits
    EXPECT_EQ(logCount("connect_normal failed: 127.0.0.1::"), 2);
    EXPECT_FALSE(logHas(zmq::logText(zmq::LogId::ConnectTimeout)));

    const std::string pendingPrefix = "connect_normal::connect getsockopt error:";
    ASSERT_EQ(logCount(pendingPrefix), 2);
    for (const std::string& line : logMessages()) {
        if (line.rfind(pendingPrefix, 0) != 0) continue;
        const int err = std::stoi(line.substr(pendingPrefix.size()));
        EXPECT_NE(err, 0);
        EXPECT_EQ(line, zmq::formatLogLine<zmq::LogId::ConnectPendingError>(err));
        EXPECT_TRUE(logHas(zmq::formatLogLine<zmq::LogId::ConnectAttemptFail>(
            "127.0.0.1", int{port}, 0, err, -1)));
    }
}

// A peer that speaks or closes as soon as it accepts: when the wait looks,
// the socket is readable and writable, and SO_ERROR decides (it says
// connected, and the line says so). The wait is made to look late, after
// the peer has acted, as a slow network makes it.
TEST_F(StreamTest, ConnectSeenReadableAndWritableIsDecidedBySoError) {
    for (const bool speaks : {true, false}) {
        SCOPED_TRACE(speaks ? "the peer sends a byte on accept" : "the peer closes on accept");
        testsupport::writeFile("zmqurolog.txt", "");
        zmq::runLog().openLog(1);
        std::atomic<bool> judged{false};
        testsupport::LoopbackServer peer(plat::Family::V4, 1000, 0,
                                         [&](plat::Socket c, std::size_t) {
                                             if (!speaks) return;  // closed at once by the server
                                             plat::sockSend(c, "x", 1);
                                             for (int i = 0; i < 300 && !judged; ++i)
                                                 plat::sleepMs(10);
                                         });
        ASSERT_TRUE(peer.ok());
        zmq::StreamSocket sock(1000);
        ASSERT_TRUE(sock.open(false));
        ASSERT_EQ(sock.setBlocking(false), 0);
        if (plat::sockConnect(sock.fd, testsupport::loopbackAddr(plat::Family::V4, peer.port())) ==
                0 ||
            !plat::isInProgressError(plat::lastSocketError())) {
            GTEST_SKIP() << "the connect ended at once here: there is no wait to decide";
        }
        for (int i = 0; i < 200 && peer.connections() == 0; ++i) plat::sleepMs(10);
        plat::sleepMs(200);  // the byte or the close has arrived
        bool timedOut = false;
        int err = 0;
        EXPECT_EQ(sock.awaitConnect(false, &timedOut, &err), 0);
        judged = true;
        EXPECT_FALSE(timedOut);
        EXPECT_EQ(logMessages(),
                  std::vector<std::string>{zmq::logText(zmq::LogId::ConnectPendingNone)});
    }
}

TEST_F(StreamTest, EmptyListAndUnknownProxyType) {
    zmq::CSConnectStream s(1000);
    std::int32_t index = -1;
    PortalAddrs empty = portalList({});
    EXPECT_EQ(s.open(noProxy(), empty, &index, zmq::FamilySetting::FromEachEntry, 0),
              QURO_ERR_CONNECT);
    ProxyInfo odd = noProxy();
    odd.type = 4;
    EXPECT_EQ(
        s.open(odd, portalList({{"127.0.0.1", 1}}), &index, zmq::FamilySetting::FromEachEntry, 0),
        QURO_ERR_PROXY_TYPE);
    s.close();
    PortalAddrs huge = portalList({});
    huge.number = 1000;  // more than the record holds: only 16 are tried
    EXPECT_EQ(s.open(noProxy(), huge, &index, zmq::FamilySetting::FromEachEntry, 0),
              QURO_ERR_CONNECT);
    EXPECT_EQ(logCount("connect_normal::IP="), 16);
}

// A request that never leaves (no connection, so no session key to encode
// it with) still leaves the answer a text: the empty one.
TEST_F(StreamTest, ExchangeThatFailsBeforeSendingLeavesTheEmptyText) {
    zmq::CSConnectStream s(1000);
    char answer[16];
    std::memset(answer, 'z', sizeof(answer));
    EXPECT_EQ(s.sendAndrecv("R|9000|801|", answer, sizeof(answer)), QURO_ERR_REQ_ENCODE);
    EXPECT_EQ(answer[0], '\0');
}

TEST_F(StreamTest, Ipv6LoopbackWithFamilyFromIpType) {
    ScriptedPeer peer(PeerScript{}, plat::Family::V6);
    if (!peer.ok()) GTEST_SKIP() << "no IPv6 loopback here";
    zmq::CSConnectStream s(1000);
    std::int32_t index = -1;
    ASSERT_EQ(s.open(noProxy(), portalList({{"::1", peer.port()}}), &index,
                     zmq::FamilySetting::FixedIPv6, 1),
              0);
    EXPECT_TRUE(logHas(zmq::logText(zmq::LogId::OpenSocketV6)));
    // The address, its port, the figure given and the IPv6 figure: 1.
    EXPECT_TRUE(logHas("connect_normal::IP=::1:" + std::to_string(peer.port()) + ", 1, 1"));
    EXPECT_EQ(logCount("connect_normal::IP="), 1);
    EXPECT_FALSE(s.reachedDirectIPv4());
}

// A mixed list fails over across families, in either order: each entry is
// connected with a socket of its own family (a list's family once came
// from its first entry, so a dead IPv4 portal first made a live IPv6 one
// unreachable). A family the caller fixes stays fixed.
TEST_F(StreamTest, MixedListFailsOverAcrossFamilies) {
    ScriptedPeer v6(PeerScript{}, plat::Family::V6);
    if (!v6.ok()) GTEST_SKIP() << "no IPv6 loopback here";
    ScriptedPeer v4(PeerScript{});
    ASSERT_TRUE(v4.ok());
    const std::uint16_t deadV6 = closedPort(plat::Family::V6);
    struct Case {
        const char* name;
        PortalAddrs list;
        std::int32_t logFigure;
        zmq::FamilySetting family;
        std::int32_t code, index;
    } const cases[] = {
        {"dead IPv4, live IPv6", portalList({{"127.0.0.1", closedPort()}, {"::1", v6.port()}}), 0,
         zmq::FamilySetting::FromEachEntry, 0, 1},
        {"dead IPv6, live IPv4", portalList({{"::1", deadV6}, {"127.0.0.1", v4.port()}}), 1,
         zmq::FamilySetting::FromEachEntry, 0, 1},
        {"hostile, dead IPv6, live IPv6",
         portalList({{"localhost", 80}, {"::1", deadV6}, {"::1", v6.port()}}), 1,
         zmq::FamilySetting::FromEachEntry, 0, 2},
        {"IPv4 fixed: the IPv6 entry fails",
         portalList({{"127.0.0.1", closedPort()}, {"::1", v6.port()}}), 0,
         zmq::FamilySetting::FixedIPv4, QURO_ERR_CONNECT, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile("zmqurolog.txt", "");
        zmq::runLog().openLog(1);
        zmq::CSConnectStream s(1000);
        std::int32_t index = -1;
        EXPECT_EQ(s.open(noProxy(), c.list, &index, c.family, c.logFigure), c.code);
        EXPECT_EQ(s.reachedDirectIPv4(),
                  c.code == 0 && std::string(c.list.entry[c.index].addr) == "127.0.0.1");
        if (c.code == 0) {
            EXPECT_EQ(index, c.index);
            char answer[2048];
            EXPECT_EQ(s.sendAndrecv("R|9000|801|", answer, sizeof(answer)), 0);
        }
        s.close();
        EXPECT_EQ(logCount("connect_normal::IP="), c.code == 0 ? c.index + 1 : c.list.number);
        EXPECT_EQ(logCount("connect_normal failed: "), c.code == 0 ? c.index : c.list.number);
    }
    EXPECT_EQ(v6.connections(), 2);
    EXPECT_EQ(v4.connections(), 1);
}

TEST_F(StreamTest, SameObjectOpensAgainAfterAConversation) {
    ScriptedPeer a(PeerScript{});
    ScriptedPeer b(PeerScript{});
    zmq::CSConnectStream s(1000);
    std::int32_t index = -1;
    char answer[2048];
    ASSERT_EQ(s.open(noProxy(), portalList({{"127.0.0.1", a.port()}}), &index,
                     zmq::FamilySetting::FromEachEntry, 0),
              0);
    ASSERT_EQ(s.sendAndrecv("one", answer, sizeof(answer)), 0);
    s.close();
    ASSERT_EQ(s.open(noProxy(), portalList({{"127.0.0.1", b.port()}}), &index,
                     zmq::FamilySetting::FixedIPv4, 0),
              0);
    ASSERT_EQ(s.sendAndrecv("two", answer, sizeof(answer)), 0);
    EXPECT_EQ(b.received(), std::vector<std::string>{"two"});
}

// The largest answer frame, 2047 bytes (a text of 2007), is taken whole,
// in one receive and in pieces; one byte more is refused: by the stream's
// count when it comes in one receive (0x100D), by the decoder's length
// check when its header comes first (0x100C, or 0x100D should the pieces
// meet in one receive after all).
TEST_F(StreamTest, LargestAnswerFrameIsTakenAndOneByteMoreIsNot) {
    struct Case {
        std::size_t text;
        const char* fault;
        std::int32_t code, orCode;
    } const cases[] = {
        {2007, "{}", 0, 0},
        {2007, R"({"splitPieces": 3, "splitPauseMs": 30})", 0, 0},
        {2008, "{}", QURO_ERR_ANSWER_TOO_LONG, QURO_ERR_ANSWER_TOO_LONG},
        {2008, R"({"splitPieces": 3, "splitPauseMs": 30})", QURO_ERR_REQ_DECODE,
         QURO_ERR_ANSWER_TOO_LONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.text) + " " + c.fault);
        PeerScript script;
        script.fault = testsupport::faultFrom(c.fault);
        const std::string head = "A|9000||||Y|";
        script.answers = {head + std::string(c.text - head.size(), 'g')};
        ScriptedPeer peer(script);
        ASSERT_TRUE(peer.ok());
        zmq::CSConnectStream s(1000);
        std::int32_t index = -1;
        ASSERT_EQ(s.open(noProxy(), portalList({{"127.0.0.1", peer.port()}}), &index,
                         zmq::FamilySetting::FromEachEntry, 0),
                  0);
        char answer[2048];
        const std::int32_t r = s.sendAndrecv("R|9000|801|", answer, sizeof(answer));
        EXPECT_TRUE(r == c.code || r == c.orCode) << std::hex << r;
        if (c.code == 0) {
            EXPECT_EQ(std::string(answer), script.answers[0]);
        }
    }
}

struct FaultCase {
    const char* name;
    const char* fault;  // the peer's fault, as in a lab scenario
    std::int32_t openCode;
    std::int32_t exchangeCode;
    const char* logLine;  // a line that must be in the log, or null
    // Windows resets a connection closed with unread data, so the receive
    // itself fails there; elsewhere the closed peer's empty answer fails to
    // decode. Either is a correct report of the fault.
    std::int32_t altOpenCode = 0;
    int minMs = 0;     // the case takes at least this long
    int maxMs = 4000;  // and ends within this bound
};

class StreamFault : public StreamTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(StreamFault, GivesItsCodeAndLogLine) {
    const FaultCase& c = GetParam();
    PeerScript script;
    script.fault = testsupport::faultFrom(c.fault);
    script.answers = {"A|9000||||Y|" + std::string(1500, 'g')};
    ScriptedPeer peer(script);
    zmq::CSConnectStream s(1000);
    std::int32_t index = -1;
    auto t0 = std::chrono::steady_clock::now();
    std::int32_t r = s.open(noProxy(), portalList({{"127.0.0.1", peer.port()}}), &index,
                            zmq::FamilySetting::FromEachEntry, 0);
    // The other report of the same fault has a log line of its own.
    const bool other = c.altOpenCode != 0 && r == c.altOpenCode;
    if (!other) {
        ASSERT_EQ(r, c.openCode);
    }
    if (r == 0) {
        char answer[2048];
        std::memset(answer, 'z', sizeof(answer));
        r = s.sendAndrecv("R|9000|801|", answer, sizeof(answer));
        if (script.fault.answerFrame == qurolab::Fault::Frame::Replay && r == 0)
            r = s.sendAndrecv("again", answer, 2048);
        EXPECT_EQ(r, c.exchangeCode);
        if (r == 0) {
            EXPECT_EQ(std::string(answer), script.answers[0]);
        } else {
            EXPECT_EQ(answer[0], '\0');  // a failed exchange leaves the empty text
        }
    }
    const long long ms = testsupport::msSince(t0);
    EXPECT_GE(ms, c.minMs);
    EXPECT_LT(ms, c.maxMs);  // bounded by the 1-second time-outs
    const char* line = other ? "exchangeKey::recv=" : c.logLine;
    if (line != nullptr) {
        EXPECT_TRUE(logHas(line)) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamFault,
    ::testing::Values(
        FaultCase{"Normal", "{}", 0, 0, nullptr},
        FaultCase{"ThreePieces", R"({"splitPieces": 3, "splitPauseMs": 30})", 0, 0, nullptr},
        // An honest slow answer: four pieces, 1.8 s in all, each
        // inside the receive time-out of 1 s.
        FaultCase{"SlowHonestAnswer", R"({"splitPieces": 4, "splitPauseMs": 600})", 0, 0, nullptr,
                  0, 1700},
        // Every piece inside the receive time-out, the whole answer (7.9 s)
        // not inside the four the answer may take. The pieces come every
        // 100 ms, so that a peer held up by a loaded machine stays far
        // inside the 1-second receive time-out (a gap above it would end
        // the exchange as a failed receive, before the whole answer's
        // limit, which is the bound this case proves).
        FaultCase{"Trickle", R"({"splitPieces": 80, "splitPauseMs": 100})", 0, QURO_ERR_REQ_RECV,
                  "sendAndrecv::answer incomplete after 4000 ms", 0, 3800, 5500},
        FaultCase{"OneBytePieces", R"({"splitPieces": 4000})", 0, 0, nullptr},
        FaultCase{"CloseAfterAccept", R"({"close": "afterAccept"})", QURO_ERR_KX_DECODE, 0,
                  "MORV_Decode ... ... fail errorcode---1", QURO_ERR_KX_RECV},
        FaultCase{"StallKeyExchange", testsupport::kStallKeyExchange, QURO_ERR_KX_RECV, 0,
                  "exchangeKey::recv=-1, nRet="},
        FaultCase{"KeyAnswerSplit", R"({"splitKey": true, "splitPieces": 2, "splitPauseMs": 100})",
                  QURO_ERR_KX_DECODE, 0, "MORV_Decode ... ... fail errorcode--"},
        FaultCase{"WrongKey", R"({"wrongKey": true})", QURO_ERR_KX_DECODE, 0,
                  "MORV_Decode ... ... fail errorcode---3"},
        FaultCase{"CloseAfterKeyExchange", R"({"close": "afterKey"})", 0, QURO_ERR_REQ_RECV,
                  "sendAndrecv::recv="},
        FaultCase{"StallAnswer", testsupport::kStallAnswer, 0, QURO_ERR_REQ_RECV,
                  "sendAndrecv::recv=-1, nRet="},
        FaultCase{"CloseMidAnswer", R"({"close": "midAnswer"})", 0, QURO_ERR_REQ_RECV,
                  "sendAndrecv::recv=0, nRet=0"},
        FaultCase{"Garbage", R"({"answerFrame": "garbage"})", 0, QURO_ERR_REQ_DECODE,
                  "sendAndrecv::MORV_Decode=64, -3"},
        FaultCase{"Tampered", R"({"answerFrame": "tamper"})", 0, QURO_ERR_REQ_DECODE,
                  "sendAndrecv::MORV_Decode="},
        FaultCase{"Replayed", R"({"answerFrame": "replay"})", 0, QURO_ERR_REQ_DECODE,
                  "sendAndrecv::MORV_Decode="},
        // A 2,100-byte frame in one piece: the line gives the receive's
        // whole size.
        FaultCase{"Oversize", R"({"answerFrame": "oversize"})", 0, QURO_ERR_ANSWER_TOO_LONG,
                  "sendAndrecv::recv=2100"}),
    [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

}  // namespace
