// The fault matrix: for every stage of a conversation (connect, proxy
// dialogue, key exchange, request, answer) and every fault a peer can show
// there (refuse, blackhole, close, stall past the time-out, 1-byte pieces,
// oversize, garbage, a tampered frame, a wrong initial key), the exported
// call returns its code within a bound, leaves no thread and no socket
// behind, and the next call works once the fault is gone.
//
// The portal column runs QURO_GetSwitchList with the fault on the lab's
// portal (a centre-code file is there, so the first connection is the
// portal query; a failure is followed by the re-resolution, which meets the
// same fault, so the first code stands). The gateway column runs
// QURO_RestoralContext with the fault on the only gateway the lookup lists.
// Proxy-dialogue cells put a scripted proxy (or a closed or blackholed
// port) between the library and the lab; the real-proxy rows carry lab
// faults through dante, microsocks, tinyproxy and squid.
//
// The direct cells run twice, with the lab's portal on 127.0.0.1 and on ::1:
// an IPv6 portal takes the stream's other socket family and connect path.
// An honest cell runs with the portal on ::1 through each real proxy that
// can name an IPv6 target (all but SOCKS 4).
//
// Cells that mean nothing at their stage are in the table with the reason
// and are skipped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/blackhole.h"
#include "support/clock.h"
#include "support/closed_port.h"
#include "support/lab_client.h"
#include "support/proxy_env.h"
#include "support/records.h"
#include "support/resources.h"
#include "support/scripted_peer.h"
#include "support/scripted_proxy.h"
#include "support/threads.h"
#include "support/workdir.h"
#include "zmquro.h"

namespace {

using nlohmann::json;
using testsupport::bytesOf;
using testsupport::LabClient;
using testsupport::msSince;
using testsupport::proxyOf;
using testsupport::ProxyScript;
using testsupport::ScriptedProxy;
using Target = LabClient::Target;

constexpr std::int32_t kNotRun = -1;  // a column the cell has no case for
// Two connections at most per call (the query and the re-resolution), each
// bounded by the 1-second time-outs of its steps; generous for slow hosts.
constexpr long long kBoundMs = 9000;

// How the library reaches the lab.
enum class Via {
    Direct,
    Socks4,  // a scripted proxy, or a closed / blackholed port, per the fault
    Socks5,
    Http,
    Dante4,  // the real proxies of the test fixture
    Dante5,
    Microsocks,
    Tinyproxy,
    Squid,
};

enum class Fault { Refuse, Blackhole, Close, Stall, Split, Oversize, Garbage, Tamper, WrongKey };

struct Cell {
    const char* stage;
    Fault fault;
    Via via;
    const char* labFault;  // the listener's fault (JSON), or null
    std::int32_t portalCode;
    std::int32_t gatewayCode;
    const char* skip;  // why the cell means nothing, or null
    // A second portal code that is right too, or kNotRun: where the code
    // depends on how a relaying proxy cuts the bytes.
    std::int32_t portalAlso = kNotRun;
    bool ipv6 = false;  // the lab's portal listens on ::1
};

const char* faultName(Fault f) {
    switch (f) {
        case Fault::Refuse:
            return "refuse";
        case Fault::Blackhole:
            return "blackhole";
        case Fault::Close:
            return "close";
        case Fault::Stall:
            return "stall";
        case Fault::Split:
            return "split";
        case Fault::Oversize:
            return "oversize";
        case Fault::Garbage:
            return "garbage";
        case Fault::Tamper:
            return "tamper";
        case Fault::WrongKey:
            return "wrongkey";
    }
    return "?";
}

const char* viaName(Via v) {
    switch (v) {
        case Via::Direct:
            return "direct";
        case Via::Socks4:
            return "socks4";
        case Via::Socks5:
            return "socks5";
        case Via::Http:
            return "http";
        case Via::Dante4:
            return "dante4";
        case Via::Dante5:
            return "dante5";
        case Via::Microsocks:
            return "microsocks";
        case Via::Tinyproxy:
            return "tinyproxy";
        case Via::Squid:
            return "squid";
    }
    return "?";
}

bool isScripted(Via v) { return v == Via::Socks4 || v == Via::Socks5 || v == Via::Http; }
bool isReal(Via v) { return v >= Via::Dante4; }

// The refuse cells of the request stage refuse a customer, not a frame:
// the portal refuses centre 07, which the gateway gives customer 807, and
// the gateway refuses the login of customer 808.
constexpr char kRefusedAtPortal[] = "807";
constexpr char kRefusedAtGateway[] = "808";

const char kNoBytes[] = "no byte is exchanged while connecting";
const char kConnectStage[] = "refusing or blackholing a connection is the connect stage";
const char kNoKeyAtProxy[] =
    "the proxy holds no key; a wrong key through a proxy is a real-proxy row";
const char kOwnRequest[] =
    "the request is the library's own frame: a peer can refuse it, drop the connection or not "
    "answer it, but not split, grow, spoil or re-key it";

std::vector<Cell> directCellsV4() {
    return {
        // connect
        {"connect", Fault::Refuse, Via::Direct, R"({"listen": "refuse"})", QURO_ERR_CONNECT,
         QURO_ERR_CONNECT, nullptr},
        {"connect", Fault::Blackhole, Via::Direct, R"({"listen": "blackhole"})", QURO_ERR_CONNECT,
         QURO_ERR_CONNECT, nullptr},
        {"connect", Fault::Close, Via::Direct, nullptr, 0, 0,
         "a connection accepted and closed before any byte is the key exchange's close"},
        {"connect", Fault::Stall, Via::Direct, nullptr, 0, 0,
         "a connect that never completes is the blackhole"},
        {"connect", Fault::Split, Via::Direct, nullptr, 0, 0, kNoBytes},
        {"connect", Fault::Oversize, Via::Direct, nullptr, 0, 0, kNoBytes},
        {"connect", Fault::Garbage, Via::Direct, nullptr, 0, 0, kNoBytes},
        {"connect", Fault::Tamper, Via::Direct, nullptr, 0, 0, kNoBytes},
        {"connect", Fault::WrongKey, Via::Direct, nullptr, 0, 0, kNoBytes},
        // key exchange
        {"key", Fault::Refuse, Via::Direct, nullptr, 0, 0, kConnectStage},
        {"key", Fault::Blackhole, Via::Direct, nullptr, 0, 0, kConnectStage},
        {"key", Fault::Close, Via::Direct, R"({"close": "afterAccept"})", QURO_ERR_KX_DECODE,
         QURO_ERR_KX_DECODE, nullptr},
        {"key", Fault::Stall, Via::Direct, R"({"delayKeyMs": 2500})", QURO_ERR_KX_RECV,
         QURO_ERR_KX_RECV, nullptr},
        // The key-exchange answer is judged by what its first receive holds.
        {"key", Fault::Split, Via::Direct,
         R"({"splitKey": true, "splitPieces": 4096, "splitPauseMs": 2})", QURO_ERR_KX_DECODE,
         QURO_ERR_KX_DECODE, nullptr},
        {"key", Fault::Oversize, Via::Direct, nullptr, 0, 0,
         "the key-exchange answer is one frame of fixed size; bytes beyond it are judged like "
         "garbage"},
        {"key", Fault::Garbage, Via::Direct, R"({"keyFrame": "garbage"})", QURO_ERR_KX_DECODE,
         QURO_ERR_KX_DECODE, nullptr},
        {"key", Fault::Tamper, Via::Direct, R"({"keyFrame": "tamper"})", QURO_ERR_KX_DECODE,
         QURO_ERR_KX_DECODE, nullptr},
        {"key", Fault::WrongKey, Via::Direct, R"({"wrongKey": true})", QURO_ERR_KX_DECODE,
         QURO_ERR_KX_DECODE, nullptr},
        // request
        {"request", Fault::Refuse, Via::Direct, nullptr, QURO_ERR_PORTAL_REFUSED,
         QURO_ERR_LOGIN_REFUSED, nullptr},
        {"request", Fault::Blackhole, Via::Direct, nullptr, 0, 0, kConnectStage},
        {"request", Fault::Close, Via::Direct, R"({"close": "afterKey"})", QURO_ERR_REQ_RECV,
         QURO_ERR_REQ_RECV, nullptr},
        {"request", Fault::Stall, Via::Direct, R"({"delayAnswerMs": 2500})", QURO_ERR_REQ_RECV,
         QURO_ERR_REQ_RECV, nullptr},
        {"request", Fault::Split, Via::Direct, nullptr, 0, 0, kOwnRequest},
        {"request", Fault::Oversize, Via::Direct, nullptr, 0, 0, kOwnRequest},
        {"request", Fault::Garbage, Via::Direct, nullptr, 0, 0, kOwnRequest},
        {"request", Fault::Tamper, Via::Direct, nullptr, 0, 0, kOwnRequest},
        {"request", Fault::WrongKey, Via::Direct, nullptr, 0, 0, kOwnRequest},
        // answer
        {"answer", Fault::Refuse, Via::Direct, nullptr, 0, 0, kConnectStage},
        {"answer", Fault::Blackhole, Via::Direct, nullptr, 0, 0, kConnectStage},
        {"answer", Fault::Close, Via::Direct, R"({"close": "midAnswer"})", QURO_ERR_REQ_RECV,
         QURO_ERR_REQ_RECV, nullptr},
        // Half the frame, then nothing until long after the time-out.
        {"answer", Fault::Stall, Via::Direct, R"({"splitPieces": 2, "splitPauseMs": 2500})",
         QURO_ERR_REQ_RECV, QURO_ERR_REQ_RECV, nullptr},
        {"answer", Fault::Split, Via::Direct, R"({"splitPieces": 4096, "splitPauseMs": 1})", 0, 0,
         nullptr},
        {"answer", Fault::Oversize, Via::Direct, R"({"answerFrame": "oversize"})",
         QURO_ERR_ANSWER_TOO_LONG, QURO_ERR_ANSWER_TOO_LONG, nullptr},
        {"answer", Fault::Garbage, Via::Direct, R"({"answerFrame": "garbage"})",
         QURO_ERR_REQ_DECODE, QURO_ERR_REQ_DECODE, nullptr},
        {"answer", Fault::Tamper, Via::Direct, R"({"answerFrame": "tamper"})", QURO_ERR_REQ_DECODE,
         QURO_ERR_REQ_DECODE, nullptr},
        {"answer", Fault::WrongKey, Via::Direct, nullptr, 0, 0,
         "answers are sealed under the session key; the initial key seals only the key exchange"},
    };
}

// Every direct cell over IPv4 and over IPv6.
std::vector<Cell> directCells() {
    std::vector<Cell> out = directCellsV4();
    for (Cell c : directCellsV4()) {
        c.ipv6 = true;
        out.push_back(c);
    }
    return out;
}

// The proxy dialogue through a scripted proxy of each type. A reply longer
// than the dialogue reads leaves its extra bytes in front of the key
// exchange (SOCKS); an HTTP head longer than the library reads refuses the
// entry.
std::vector<Cell> proxyCells() {
    std::vector<Cell> out;
    for (Via v : {Via::Socks4, Via::Socks5, Via::Http}) {
        const std::int32_t oversize = v == Via::Http ? QURO_ERR_PROXY_DIALOGUE : QURO_ERR_KX_DECODE;
        const Cell cells[] = {
            {"proxy", Fault::Refuse, v, nullptr, QURO_ERR_PROXY_CONNECT, kNotRun, nullptr},
            {"proxy", Fault::Blackhole, v, nullptr, QURO_ERR_PROXY_CONNECT, kNotRun, nullptr},
            {"proxy", Fault::Close, v, nullptr, QURO_ERR_PROXY_DIALOGUE, kNotRun, nullptr},
            {"proxy", Fault::Stall, v, nullptr, QURO_ERR_PROXY_DIALOGUE, kNotRun, nullptr},
            {"proxy", Fault::Split, v, nullptr, 0, kNotRun, nullptr},
            {"proxy", Fault::Oversize, v, nullptr, oversize, kNotRun, nullptr},
            {"proxy", Fault::Garbage, v, nullptr, QURO_ERR_PROXY_DIALOGUE, kNotRun, nullptr},
            {"proxy", Fault::Tamper, v, nullptr, QURO_ERR_PROXY_DIALOGUE, kNotRun, nullptr},
            {"proxy", Fault::WrongKey, v, nullptr, 0, kNotRun, kNoKeyAtProxy},
        };
        out.insert(out.end(), std::begin(cells), std::end(cells));
    }
    return out;
}

// Lab faults carried through each real proxy.
std::vector<Cell> realProxyCells() {
    std::vector<Cell> out;
    for (Via v : {Via::Dante4, Via::Dante5, Via::Microsocks, Via::Tinyproxy, Via::Squid}) {
        const Cell cells[] = {
            {"connect", Fault::Refuse, v, R"({"listen": "refuse"})", QURO_ERR_PROXY_DIALOGUE,
             kNotRun, nullptr},
            {"key", Fault::WrongKey, v, R"({"wrongKey": true})", QURO_ERR_KX_DECODE, kNotRun,
             nullptr},
            {"request", Fault::Stall, v, R"({"delayAnswerMs": 2500})", QURO_ERR_REQ_RECV, kNotRun,
             nullptr},
            {"answer", Fault::Close, v, R"({"close": "midAnswer"})", QURO_ERR_REQ_RECV, kNotRun,
             nullptr},
            {"answer", Fault::Split, v, R"({"splitPieces": 4096, "splitPauseMs": 1})", 0, kNotRun,
             nullptr},
            // Relayed in pieces, the frame's header may arrive alone first;
            // the decoder refuses its length before the limit is crossed.
            {"answer", Fault::Oversize, v, R"({"answerFrame": "oversize"})",
             QURO_ERR_ANSWER_TOO_LONG, kNotRun, nullptr, QURO_ERR_REQ_DECODE},
            {"answer", Fault::Tamper, v, R"({"answerFrame": "tamper"})", QURO_ERR_REQ_DECODE,
             kNotRun, nullptr},
        };
        out.insert(out.end(), std::begin(cells), std::end(cells));
        if (v != Via::Dante4) {
            Cell v6 = {"answer", Fault::Split, v, R"({"splitPieces": 4096, "splitPauseMs": 1})", 0,
                       kNotRun,  nullptr};
            v6.ipv6 = true;
            out.push_back(v6);
        }
    }
    return out;
}

std::vector<Cell> allCells() {
    std::vector<Cell> all = directCells();
    for (const Cell& c : proxyCells()) all.push_back(c);
    for (const Cell& c : realProxyCells()) all.push_back(c);
    return all;
}

// ---- proxies ---------------------------------------------------------------

std::int32_t typeOf(Via v) {
    switch (v) {
        case Via::Socks4:
        case Via::Dante4:
            return QURO_PROXY_SOCKS4;
        case Via::Socks5:
        case Via::Dante5:
        case Via::Microsocks:
            return QURO_PROXY_SOCKS5;
        case Via::Http:
        case Via::Tinyproxy:
        case Via::Squid:
            return QURO_PROXY_HTTP;
        case Via::Direct:
            break;
    }
    return QURO_PROXY_NONE;
}

// An honest proxy of type `v`; piece > 0 sends its replies in pieces of
// that many bytes.
ProxyScript honest(Via v, int piece = 0) {
    using namespace testsupport;
    const int pause = piece > 0 ? 2 : 0;
    switch (v) {
        case Via::Socks4:
            return {readBytes(9), sendBytes(bytesOf({0, 90, 0, 0, 0, 0, 0, 0}), piece, pause),
                    relay()};
        case Via::Socks5:
            return {readBytes(4), sendBytes(bytesOf({5, 0}), piece, pause), readBytes(10),
                    sendBytes(bytesOf({5, 0, 0, 1, 127, 0, 0, 1, 0, 80}), piece, pause), relay()};
        default:
            return {readHead(),
                    sendBytes("HTTP/1.0 200 Connection established\r\n\r\n", piece, pause),
                    relay()};
    }
}

// The proxy's misbehaviour for one fault.
ProxyScript faulty(Via v, Fault f) {
    using namespace testsupport;
    const std::string extra = "XXXXXXXX";  // bytes beyond the reply
    switch (f) {
        case Fault::Close:  // reads the request, answers nothing, closes
            if (v == Via::Socks4) return {readBytes(9)};
            if (v == Via::Socks5) return {readBytes(4)};
            return {readHead()};
        case Fault::Stall:  // reads the request, then stays silent
            if (v == Via::Socks4) return {readBytes(9), hold()};
            if (v == Via::Socks5) return {readBytes(4), hold()};
            return {readHead(), hold()};
        case Fault::Split:
            return honest(v, 1);
        case Fault::Oversize:
            if (v == Via::Socks4) {
                return {readBytes(9), sendBytes(bytesOf({0, 90, 0, 0, 0, 0, 0, 0}) + extra),
                        relay()};
            }
            if (v == Via::Socks5) {
                return {readBytes(4), sendBytes(bytesOf({5, 0})), readBytes(10),
                        sendBytes(bytesOf({5, 0, 0, 1, 127, 0, 0, 1, 0, 80}) + extra), relay()};
            }
            return {readHead(),
                    sendBytes("HTTP/1.0 200 Connection established\r\nX-Pad: " +
                              std::string(3000, 'p') + "\r\n\r\n"),
                    relay()};
        case Fault::Garbage:
            if (v == Via::Socks4) return {readBytes(9), sendBytes("garbage!")};
            if (v == Via::Socks5) return {readBytes(4), sendBytes("gg")};
            return {readHead(), sendBytes("garbage\r\n\r\n")};
        case Fault::Tamper:  // one byte of an honest grant changed
            if (v == Via::Socks4) {
                return {readBytes(9), sendBytes(bytesOf({1, 90, 0, 0, 0, 0, 0, 0})), relay()};
            }
            if (v == Via::Socks5) {  // address type 9 does not exist
                return {readBytes(4), sendBytes(bytesOf({5, 0})), readBytes(10),
                        sendBytes(bytesOf({5, 0, 0, 9, 127, 0, 0, 1, 0, 80})), relay()};
            }
            return {readHead(), sendBytes("HTTP/1.0 2O0 Connection established\r\n\r\n"), relay()};
        default:
            return honest(v);
    }
}

// ---- the test ---------------------------------------------------------------

// One portal and one gateway. Centre 01 lists the gateway; centre 07 is
// refused. The lookup lists the gateway. The gateway stays on 127.0.0.1:
// QURO_RestoralContext walks gateways over IPv4.
json scenario(bool ipv6) {
    json s = json::parse(R"({
      "portals": [{
        "centers": {
          "01": {"gateways": [{"gateway": 0, "load": 10}]},
          "07": {"refuse": {"code": "-5", "text": "no such centre"}}
        },
        "lookup": {"6": {"gateways": [{"gateway": 0, "load": 10}]}}
      }],
      "gateways": [{"customers": {
        "*": {"centerCode": "01"},
        "807": {"centerCode": "07"},
        "808": {"login": "refuse"}
      }}]
    })");
    if (ipv6) s["portals"][0]["address"] = "::1";
    return s;
}

struct Held {
    int threads;
    int descriptors;
};

// What the process holds before the call: the threads once the start-up's
// warm-up listener has ended (`floor`: the count before the start-up).
Held held(int floor) {
    return {testsupport::settledThreadCount(floor), testsupport::openDescriptorCount()};
}

// Waits (a few seconds at most) until the process holds no more threads and
// descriptors than before: peers close their ends a moment after the
// library closes its own.
void expectNothingLeft(const Held& before) {
    if (before.threads >= 0) {
        EXPECT_LE(testsupport::threadCountDownTo(before.threads, 3000), before.threads)
            << "threads left behind";
    }
    int descriptors = testsupport::openDescriptorCount();
    for (int i = 0; i < 60 && descriptors > before.descriptors; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        descriptors = testsupport::openDescriptorCount();
    }
    if (before.descriptors >= 0) {
        EXPECT_LE(descriptors, before.descriptors) << "sockets left behind";
    }
}

class FaultMatrix : public ::testing::TestWithParam<Cell> {
protected:
    void SetUp() override {
        const Cell& c = GetParam();
        if (c.skip != nullptr) {
            GTEST_SKIP() << c.skip;
        }
        if (LabClient::controlAddress() == nullptr) {
            GTEST_SKIP() << "no lab (QURO_LAB_CONTROL)";
        }
        if (isReal(c.via) && testsupport::proxyEnv().items.empty()) {
            GTEST_SKIP() << "no proxies (QURO_PROXIES)";
        }
        ASSERT_TRUE(lab_.ok()) << lab_.error();
        if (!lab_.load(scenario(c.ipv6))) {
            if (c.ipv6) GTEST_SKIP() << "no IPv6 loopback for the lab: " << lab_.error();
            FAIL() << lab_.error();
        }
        testsupport::writeFile("801", "01");
        testsupport::writeFile(kRefusedAtPortal, "07");
    }
    void TearDown() override { QURO_ExitInstance(); }

    void startLibrary(const ProxyInfo& proxy) {
        const PortalAddrs portals =
            testsupport::portalList({{GetParam().ipv6 ? "::1" : "127.0.0.1", lab_.portals()[0]}});
        ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), 0);
    }

    // The proxy settings of the cell, with whatever stands behind them.
    ProxyInfo proxyFor(const Cell& c) {
        if (c.via == Via::Direct) return proxyOf(QURO_PROXY_NONE, 0);
        const std::int32_t type = typeOf(c.via);
        if (isReal(c.via)) {
            const testsupport::ProxyEnv& env = testsupport::proxyEnv();
            const std::map<std::string, std::string>& real = env.items;
            const char* name = c.via == Via::Dante4 || c.via == Via::Dante5 ? "dante"
                               : c.via == Via::Microsocks                   ? "microsocks"
                               : c.via == Via::Tinyproxy                    ? "tinyproxy"
                                                                            : "squid";
            const bool auth = c.via != Via::Dante4 && c.via != Via::Dante5;
            auto port = real.find(name);
            EXPECT_NE(port, real.end()) << name;
            return auth ? proxyOf(type, env.portOf(name), env.user, env.password)
                        : proxyOf(type, env.portOf(name));
        }
        if (c.fault == Fault::Refuse) return proxyOf(type, testsupport::closedPort());
        if (c.fault == Fault::Blackhole) {
            hole_ = std::make_unique<testsupport::Blackhole>();
            return proxyOf(type, hole_->port());
        }
        // The first two connections (the query and the re-resolution)
        // meet the fault, every later one an honest proxy.
        proxy_ = std::make_unique<ScriptedProxy>(
            std::vector<ProxyScript>{faulty(c.via, c.fault), faulty(c.via, c.fault), honest(c.via)},
            static_cast<std::uint16_t>(lab_.portals()[0]));
        EXPECT_TRUE(proxy_->ok());
        return proxyOf(type, proxy_->port());
    }

    LabClient lab_;
    testsupport::ScopedWorkDir dir_;
    std::unique_ptr<ScriptedProxy> proxy_;
    std::unique_ptr<testsupport::Blackhole> hole_;
};

TEST_P(FaultMatrix, PortalFault) {
    const Cell& c = GetParam();
    const bool refusal = c.labFault == nullptr && c.fault == Fault::Refuse && !isScripted(c.via);
    const char* custNo = refusal ? kRefusedAtPortal : "801";
    ProxyInfo proxy = proxyFor(c);
    const int floor = testsupport::settledThreadCount();
    startLibrary(proxy);
    if (c.labFault != nullptr) {
        ASSERT_TRUE(lab_.fault(Target::Portal, 0, json::parse(c.labFault))) << lab_.error();
    }
    const Held before = held(floor);

    SwitchList rec;
    std::memset(&rec, 0x33, sizeof(rec));
    const auto t0 = std::chrono::steady_clock::now();
    const std::int32_t r = QURO_GetSwitchList(custNo, 2, &rec, 1000, 0, 0, 0);
    if (r != c.portalAlso) {
        EXPECT_EQ(r, c.portalCode);
    }
    EXPECT_LT(msSince(t0), kBoundMs);
    EXPECT_EQ(rec.number, c.portalCode == 0 ? 1 : 0);
    expectNothingLeft(before);

    // The fault gone, the next call works.
    ASSERT_TRUE(lab_.fault(Target::Portal, 0, json::object())) << lab_.error();
    if (c.fault == Fault::Refuse || c.fault == Fault::Blackhole) {
        if (isScripted(c.via)) {  // a healthy proxy in place of the dead port
            QURO_ExitInstance();
            hole_.reset();
            proxy_ = std::make_unique<ScriptedProxy>(std::vector<ProxyScript>{honest(c.via)},
                                                     static_cast<std::uint16_t>(lab_.portals()[0]));
            proxy.proxyPort = proxy_->port();
            startLibrary(proxy);
        }
    }
    std::memset(&rec, 0, sizeof(rec));
    ASSERT_EQ(QURO_GetSwitchList("801", 2, &rec, 1000, 0, 0, 0), 0);
    ASSERT_EQ(rec.number, 1);
    EXPECT_EQ(std::string(rec.entry[0].addr) + ":" + std::to_string(rec.entry[0].port),
              "127.0.0.1:" + std::to_string(lab_.gateways()[0]));
}

TEST_P(FaultMatrix, GatewayFault) {
    const Cell& c = GetParam();
    if (c.gatewayCode == kNotRun) {
        GTEST_SKIP() << "portal column only";
    }
    if (c.ipv6) {
        GTEST_SKIP()
            << "QURO_RestoralContext walks the gateways over IPv4 (IP type 0): the gateway "
               "column has no IPv6 path";
    }
    const bool refusal = c.labFault == nullptr && c.fault == Fault::Refuse;
    const char* custNo = refusal ? kRefusedAtGateway : "801";
    const ProxyInfo proxy = proxyFor(c);
    const int floor = testsupport::settledThreadCount();
    startLibrary(proxy);
    // A query first, so that QURO_RestoralContext works with its 1-second
    // time-out rather than the 3 seconds of a library that saw none.
    SwitchList rec{};
    ASSERT_EQ(QURO_GetSwitchList("801", 2, &rec, 1000, 0, 0, 0), 0);
    if (c.labFault != nullptr) {
        ASSERT_TRUE(lab_.fault(Target::Gateway, 0, json::parse(c.labFault))) << lab_.error();
    }
    const Held before = held(floor);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(QURO_RestoralContext(custNo), c.gatewayCode);
    EXPECT_LT(msSince(t0), kBoundMs);
    expectNothingLeft(before);

    ASSERT_TRUE(lab_.fault(Target::Gateway, 0, json::object())) << lab_.error();
    EXPECT_EQ(QURO_RestoralContext("801"), 0);
    EXPECT_EQ(testsupport::readFile("801"), "01");
}

std::string cellName(const ::testing::TestParamInfo<Cell>& i) {
    return std::string(i.param.stage) + "_" + faultName(i.param.fault) + "_" +
           viaName(i.param.via) + (i.param.ipv6 ? "_ipv6" : "");
}

INSTANTIATE_TEST_SUITE_P(Cells, FaultMatrix, ::testing::ValuesIn(allCells()), cellName);

}  // namespace
