// The SOCKS 4, SOCKS 5 and HTTP CONNECT dialogues through
// CSConnectStream::open against a scripted proxy that relays to a scripted
// portal: the bytes the proxy receives, the code, the index and the log
// lines, for proxies that grant, refuse, split, lie and stall.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "log/messages.h"
#include "log/run_log.h"
#include "stream/connect_stream.h"
#include "support/blackhole.h"
#include "support/clock.h"
#include "support/closed_port.h"
#include "support/failing_send.h"
#include "support/records.h"
#include "support/proxy_lines.h"
#include "support/scripted_peer.h"
#include "support/stream_fixture.h"
#include "support/scripted_proxy.h"
#include "support/workdir.h"

namespace {

using testsupport::bytesOf;
using testsupport::hold;
using testsupport::pause;
using testsupport::PeerScript;
using testsupport::portalList;
using testsupport::proxyOf;
using testsupport::ProxyScript;
using testsupport::readBytes;
using testsupport::readHead;
using testsupport::relay;
using testsupport::ScriptedPeer;
using testsupport::ScriptedProxy;
using testsupport::sendBytes;

using Entry = testsupport::PortalEntry;

// Targets the scripted proxy is asked for (it relays to the portal
// whatever it is asked for).
const Entry kA{"10.1.2.3", 0x1234};
const Entry kB{"10.1.2.4", 0x1235};
const Entry kC{"10.1.2.5", 0x1236};
const Entry kV6{"::1", 0x1234};

// ---- wire bytes --------------------------------------------------------------

const std::string kS4GrantA = bytesOf({0, 0x5A, 0, 0, 0, 0, 0, 0});
const std::string kS4Refuse = bytesOf({0, 0x5B, 0, 0, 0, 0, 0, 0});
const std::string kS4ReqA = bytesOf({4, 1, 0x12, 0x34, 10, 1, 2, 3, 0});
const std::string kS4ReqB = bytesOf({4, 1, 0x12, 0x35, 10, 1, 2, 4, 0});
const std::string kS5Offer = bytesOf({5, 2, 0, 2});
const std::string kS5None = bytesOf({5, 0});
const std::string kS5UserPass = bytesOf({5, 2});
const std::string kS5ReqA = bytesOf({5, 1, 0, 1, 10, 1, 2, 3, 0x12, 0x34});
const std::string kS5ReqB = bytesOf({5, 1, 0, 1, 10, 1, 2, 4, 0x12, 0x35});
// Address type 4 and the 16 bytes of ::1.
const std::string kS5ReqV6 =
    bytesOf({5, 1, 0, 4}) + std::string(15, '\0') + bytesOf({1, 0x12, 0x34});
const std::string kS5Grant = bytesOf({5, 0, 0, 1, 127, 0, 0, 1, 0xD2, 0x5F});
const std::string kS5Refuse = bytesOf({5, 5, 0, 1, 0, 0, 0, 0, 0, 0});
// User "ab", password "xyz": 1, 2, "ab", 3, "xyz".
const std::string kS5AuthAbXyz = bytesOf({1, 2, 'a', 'b', 3, 'x', 'y', 'z'});

// An IPv6 target in brackets: "CONNECT [::1]:4660".
std::string httpRequest(const Entry& e, const std::string& base64) {
    const std::string addr = e.addr;
    const bool v6 = addr.find(':') != std::string::npos;
    return "CONNECT " + (v6 ? "[" + addr + "]" : addr) + ":" + std::to_string(e.port) +
           " HTTP/1.0\r\nUser-Agent: MyApp/1.0\r\nProxy-Authorization: Basic " + base64 +
           "\r\n\r\n";
}
const char kAbXyz64[] = "YWI6eHl6";  // "ab:xyz"
const std::string kHttp407 =
    "HTTP/1.1 407 Proxy Authentication Required\r\nServer: squid/5.7\r\n"
    "Content-Length: 40\r\nProxy-Authenticate: Basic realm=\"zmquro\"\r\n\r\n" +
    std::string(40, 'b');
const std::string kHttp200 =
    "HTTP/1.0 200 Connection established\r\nProxy-agent: tinyproxy\r\n\r\n";
// tinyproxy's answer to wrong Basic credentials, after which it closes.
const std::string kHttp401 =
    "HTTP/1.0 401 Unauthorized\r\nServer: tinyproxy/1.11.1\r\n"
    "WWW-Authenticate: Basic realm=\"tinyproxy\"\r\n\r\n";
const char kEmpty64[] = "Og==";  // ":", the empty credentials

// What a hostile portal could list, then kA: only kA is ever asked for.
// The unspecified addresses name no host; a port outside 1..65535 would be
// cut to its low 16 bits.
const std::vector<Entry> kHostileEntries = {
    {"127.0.0.1:1 HTTP/1.0\r\n\r\n", 80},
    {"10.1.2.3 HTTP/1.0\r\nX-Injected: 1", 80},
    {"localhost", 80},
    {"gateway.example", 80},
    {"0.0.0.0", 80},
    {"::", 80},
    {"::ffff:0.0.0.0", 80},
    {"0x0a.1.2.3 ", 80},
    {" 10.1.2.3", 80},
    {"10.1.2.3 ", 80},
    {"", 80},
    {"10.1.2.3", 0},
    {"10.1.2.3", 0x1234 + 65536},
    {"10.1.2.3", -1},
    kA,
};

// ---- log lines (with {P} for the proxy's address and port) -------------------

using testsupport::atProxy;
using testsupport::kConnected;
using testsupport::kHttpClose;
using testsupport::kSocksClose;
using testsupport::kTargetFail;
using testsupport::proxyLine;
using testsupport::proxyLines;
const std::string kHttp407Line = proxyLine(zmq::LogId::HttpAuthRefused);

// What the proxy answered for an entry.
std::string socks4Refused(const Entry& e, int code) {
    return testsupport::targetLine(zmq::LogId::Socks4TargetRefused, e.addr, e.port, code);
}
std::string socks5Refused(const Entry& e, int code) {
    return testsupport::targetLine(zmq::LogId::Socks5TargetRefused, e.addr, e.port, code);
}
std::string httpStatus(const Entry& e, int status) {
    return testsupport::targetLine(zmq::LogId::HttpTargetStatus, e.addr, e.port, status);
}

class ProxyTest : public testsupport::StreamFixture {};

using zmq::CredentialVerdict;
using Evidence = CredentialVerdict::Evidence;
// The exported call's verdict on the credentials, which its streams keep:
// what the proxy showed of them before this connection step.
using CallVerdict = std::optional<std::vector<Evidence>>;
const CallVerdict kNoVerdict = std::nullopt;  // a stream that keeps none
const CallVerdict kFreshCall = std::vector<Evidence>{};

// ---- the dialogues, as a table ---------------------------------------------

struct DialogueCase {
    const char* name;
    std::int32_t type;
    std::string user;
    std::string password;
    std::vector<Entry> entries;
    std::vector<ProxyScript> scripts;  // per connection to the proxy
    std::int32_t code;
    std::int32_t index;                 // when code is 0
    std::vector<std::string> received;  // what each connection sent the proxy
    std::vector<std::string> log;       // every line about the proxy, in order
    int acceptLimit = 0;                // the proxy refuses connections after this many
    // The dialogue's send number failSend (0: its first) fails, as on a
    // connection the proxy reset (-1: none). A peer cannot make a chosen
    // send fail every time: a reset races the stream's next send.
    int failSend = -1;
    int maxMs = 4000;  // the whole open, bounded by the stream's time-outs
    CallVerdict verdict = kNoVerdict;
    // The stream's time-out (1 s for each proxy reply): a case whose reply
    // takes many receives gives it room against a loaded machine.
    int overTime = 1000;
};

// Failures name the case, not its bytes.
void PrintTo(const DialogueCase& c, std::ostream* os) { *os << c.name; }

class ProxyDialogue : public ProxyTest, public ::testing::WithParamInterface<DialogueCase> {};

TEST_P(ProxyDialogue, GivesCodeIndexBytesAndLog) {
    const DialogueCase& c = GetParam();
    ScriptedPeer portal(PeerScript{});
    ASSERT_TRUE(portal.ok());
    ScriptedProxy proxy(c.scripts, portal.port(), c.acceptLimit);
    ASSERT_TRUE(proxy.ok());

    zmq::CSConnectStream s(c.overTime);
    zmq::CredentialVerdict verdict;
    if (c.verdict) {
        int waited = 0;
        for (Evidence e : *c.verdict) {
            ASSERT_TRUE(verdict.mayPresent({0, 0}, &waited));
            verdict.answered(e);
        }
        s.setCredentialVerdict(&verdict);
    }
    std::int32_t index = -1;
    const auto t0 = std::chrono::steady_clock::now();
    testsupport::failSendOnThisThread(c.failSend);
    const std::int32_t r =
        s.open(proxyOf(c.type, proxy.port(), c.user, c.password), portalList(c.entries), &index,
               zmq::FamilySetting::FromEachEntry, 0);
    testsupport::failSendOnThisThread(-1);
    EXPECT_EQ(r, c.code);
    if (r == 0) {
        EXPECT_EQ(index, c.index);
        // The tunnel carries the key exchange and a request unchanged: no
        // proxy byte was left behind to be taken for a frame.
        char answer[2048];
        ASSERT_EQ(s.sendAndrecv("R|9000|801|", answer, sizeof(answer)), 0);
        EXPECT_STREQ(answer, "A|9000||||Y|");
    }
    s.close();
    const auto ms = testsupport::msSince(t0);
    EXPECT_LT(ms, c.maxMs);

    // A connection that carried nothing may be taken by the proxy only
    // after the stream gave it up.
    for (int i = 0; i < 200 && proxy.received().size() < c.received.size(); ++i) plat::sleepMs(10);
    EXPECT_EQ(proxy.received(), c.received);
    EXPECT_EQ(proxyLines(), atProxy(c.log, proxy.port()));
    // Whatever the list holds, a request names its target by a numeric
    // address (IPv6 in brackets): no line end, NUL, blank or host name of a
    // peer's reaches it.
    for (const std::string& r : proxy.received()) {
        if (r.rfind("CONNECT ", 0) != 0) continue;
        const std::string line = r.substr(0, r.find("\r\n"));
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_EQ(r.find('\0'), std::string::npos) << line;
        const std::string target = line.substr(8, line.rfind(' ') - 8);
        const std::string host =
            target[0] == '[' ? target.substr(1, target.find("]:") - 1) : target;
        EXPECT_EQ(host.find_first_not_of("0123456789abcdefABCDEF.:"), std::string::npos) << line;
    }
    // Neither the password nor the authorisation header reaches the log.
    for (const std::string& l : testsupport::logMessages()) {
        if (!c.password.empty()) {
            EXPECT_EQ(l.find(c.password), std::string::npos) << l;
        }
        EXPECT_EQ(l.find("Basic"), std::string::npos) << l;
        EXPECT_EQ(l.find(kAbXyz64), std::string::npos) << l;
    }
}

const std::string kLongUser(200, 'u');      // field of 128: 127 are sent
const std::string kLongPassword(100, 'p');  // field of 64: 63 are sent

INSTANTIATE_TEST_SUITE_P(
    Table, ProxyDialogue,
    ::testing::Values(
        // ---- SOCKS 4 ----
        DialogueCase{"S4Granted",
                     QURO_PROXY_SOCKS4,
                     "",
                     "",
                     {kA},
                     {{readBytes(9), sendBytes(kS4GrantA), relay()}},
                     0,
                     0,
                     {kS4ReqA},
                     {kConnected}},
        // A refused entry: the next one on a fresh connection.
        DialogueCase{
            "S4RefusedThenGranted",
            QURO_PROXY_SOCKS4,
            "",
            "",
            {kA, kB},
            {{readBytes(9), sendBytes(kS4Refuse)}, {readBytes(9), sendBytes(kS4GrantA), relay()}},
            0,
            1,
            {kS4ReqA, kS4ReqB},
            {kConnected, socks4Refused(kA, 91), kConnected}},
        DialogueCase{"S4GrantInOneBytePieces",
                     QURO_PROXY_SOCKS4,
                     "",
                     "",
                     {kA},
                     {{readBytes(9), sendBytes(kS4GrantA, 1, 10), relay()}},
                     0,
                     0,
                     {kS4ReqA},
                     {kConnected}},
        // An entry that is no numeric IPv4 address with a usable port is
        // never asked for (it was once sent as 255.255.255.255): the next
        // entry goes over the same, unused connection.
        DialogueCase{"S4HostileTargetsAreNeverAskedFor",
                     QURO_PROXY_SOCKS4,
                     "",
                     "",
                     kHostileEntries,
                     {{readBytes(9), sendBytes(kS4GrantA), relay()}},
                     0,
                     static_cast<std::int32_t>(kHostileEntries.size()) - 1,
                     {kS4ReqA},
                     {kConnected}},
        // An IPv4-mapped entry is the IPv4 host it names, which SOCKS 4
        // can ask for.
        DialogueCase{"S4MappedEntryIsAskedForAsIPv4",
                     QURO_PROXY_SOCKS4,
                     "",
                     "",
                     {{"::ffff:10.1.2.3", 0x1234}},
                     {{readBytes(9), sendBytes(kS4GrantA), relay()}},
                     0,
                     0,
                     {kS4ReqA},
                     {kConnected}},
        // SOCKS 4 cannot name an IPv6 target: the entry is refused without
        // a byte sent, with a line that says so, and the next goes over the
        // same, unused connection.
        DialogueCase{"S4IPv6EntryRefusedThenNextGranted",
                     QURO_PROXY_SOCKS4,
                     "",
                     "",
                     {kV6, kA},
                     {{readBytes(9), sendBytes(kS4GrantA), relay()}},
                     0,
                     1,
                     {kS4ReqA},
                     {kConnected,
                      testsupport::targetLine(zmq::LogId::Socks4TargetIPv6, kV6.addr, kV6.port)}},
        // A proxy that closes (or falls short) on one entry has refused it;
        // the next entry is asked for on a fresh connection.
        DialogueCase{"S4ClosedOnAnEntryThenGranted",
                     QURO_PROXY_SOCKS4,
                     "",
                     "",
                     {kA, kB},
                     {{readBytes(9)}, {readBytes(9), sendBytes(kS4GrantA), relay()}},
                     0,
                     1,
                     {kS4ReqA, kS4ReqB},
                     {kConnected, proxyLine(zmq::LogId::ProxyRecvFail), kSocksClose, kConnected}},
        // A fresh connection that cannot be made ends the dialogue: 0x1016.
        DialogueCase{"S4ReconnectRefusedGives1016",
                     QURO_PROXY_SOCKS4,
                     "",
                     "",
                     {kA, kB},
                     {{readBytes(9), sendBytes(kS4Refuse)}},
                     QURO_ERR_PROXY_CONNECT,
                     0,
                     {kS4ReqA},
                     {kConnected, socks4Refused(kA, 91), proxyLine(zmq::LogId::ProxyConnectFail)},
                     1},
        DialogueCase{"S4WrongVersionIsARefusal",
                     QURO_PROXY_SOCKS4,
                     "",
                     "",
                     {kA},
                     {{readBytes(9), sendBytes(bytesOf({4, 0x5A, 0, 0, 0, 0, 0, 0}))}},
                     QURO_ERR_PROXY_DIALOGUE,
                     0,
                     {kS4ReqA},
                     {kConnected, socks4Refused(kA, 0x5A)}},
        DialogueCase{"S4GarbageIsARefusal",
                     QURO_PROXY_SOCKS4,
                     "",
                     "",
                     {kA},
                     {{readBytes(9), sendBytes("HTTP/1.0 400 Bad Request\r\n\r\n")}},
                     QURO_ERR_PROXY_DIALOGUE,
                     0,
                     {kS4ReqA},
                     // A reply code is a number, whatever the bytes: 'T'.
                     {kConnected, socks4Refused(kA, 'T')}},
        DialogueCase{"S4ShortReplyThenClose",
                     QURO_PROXY_SOCKS4,
                     "",
                     "",
                     {kA},
                     {{readBytes(9), sendBytes(bytesOf({0, 0x5A, 0}))}},
                     QURO_ERR_PROXY_DIALOGUE,
                     0,
                     {kS4ReqA},
                     {kConnected, proxyLine(zmq::LogId::ProxyRecvFail), kSocksClose}},
        // A failed send ends the dialogue with its step's line.
        DialogueCase{"S4RequestSendFails",
                     QURO_PROXY_SOCKS4,
                     "",
                     "",
                     {kA},
                     {{readBytes(9)}},
                     QURO_ERR_PROXY_DIALOGUE,
                     0,
                     {""},
                     {kConnected, proxyLine(zmq::LogId::ProxySendFail), kSocksClose},
                     0,
                     0},
        // A proxy that accepts and never answers costs one time-out, not
        // one per entry: the silence ends the dialogue.
        DialogueCase{"S4SilentProxyEndsTheDialogue",
                     QURO_PROXY_SOCKS4,
                     "",
                     "",
                     {kA, kB, kA, kB},
                     {{readBytes(9), hold()}},
                     QURO_ERR_PROXY_DIALOGUE,
                     0,
                     {kS4ReqA},
                     {kConnected, proxyLine(zmq::LogId::ProxyRecvFail), kSocksClose},
                     0,
                     -1,
                     2500},
        // ---- SOCKS 5 ----
        DialogueCase{"S5MethodsSendFails",
                     QURO_PROXY_SOCKS5,
                     "ab",
                     "xyz",
                     {kA},
                     {{readBytes(4)}},
                     QURO_ERR_PROXY_DIALOGUE,
                     0,
                     {""},
                     {kConnected, proxyLine(zmq::LogId::ProxySendFail), kSocksClose},
                     0,
                     0},
        DialogueCase{"S5AuthSendFails",
                     QURO_PROXY_SOCKS5,
                     "ab",
                     "xyz",
                     {kA},
                     {{readBytes(4), sendBytes(kS5UserPass), readBytes(8)}},
                     QURO_ERR_PROXY_DIALOGUE,
                     0,
                     {kS5Offer},
                     {kConnected, proxyLine(zmq::LogId::Socks5AuthSendFail), kSocksClose},
                     0,
                     1},
        DialogueCase{"S5RequestSendFails",
                     QURO_PROXY_SOCKS5,
                     "ab",
                     "xyz",
                     {kA},
                     {{readBytes(4), sendBytes(kS5UserPass), readBytes(8),
                       sendBytes(bytesOf({1, 0})), readBytes(10)}},
                     QURO_ERR_PROXY_DIALOGUE,
                     0,
                     {kS5Offer + kS5AuthAbXyz},
                     {kConnected, proxyLine(zmq::LogId::Socks5RequestSendFail), kSocksClose},
                     0,
                     2},
        // Method 0: the CONNECT request follows the method answer directly.
        DialogueCase{
            "S5MethodNone",
            QURO_PROXY_SOCKS5,
            "ab",
            "xyz",
            {kA},
            {{readBytes(4), sendBytes(kS5None), readBytes(10), sendBytes(kS5Grant), relay()}},
            0,
            0,
            {kS5Offer + kS5ReqA},
            {kConnected}},
        DialogueCase{"S5UserPassword",
                     QURO_PROXY_SOCKS5,
                     "ab",
                     "xyz",
                     {kA},
                     {{readBytes(4), sendBytes(kS5UserPass), readBytes(8),
                       sendBytes(bytesOf({1, 0})), readBytes(10), sendBytes(kS5Grant), relay()}},
                     0,
                     0,
                     {kS5Offer + kS5AuthAbXyz + kS5ReqA},
                     {kConnected}},
        DialogueCase{"S5CredentialsBoundedByTheirFields",
                     QURO_PROXY_SOCKS5,
                     kLongUser,
                     kLongPassword,
                     {kA},
                     {{readBytes(4), sendBytes(kS5UserPass), readBytes(3 + 127 + 63),
                       sendBytes(bytesOf({1, 0})), readBytes(10), sendBytes(kS5Grant), relay()}},
                     0,
                     0,
                     {kS5Offer + bytesOf({1, 127}) + std::string(127, 'u') + bytesOf({63}) +
                      std::string(63, 'p') + kS5ReqA},
                     {kConnected}},
        DialogueCase{"S5Method255",
                     QURO_PROXY_SOCKS5,
                     "",
                     "",
                     {kA},
                     {{readBytes(4), sendBytes(bytesOf({5, 255}))}},
                     QURO_ERR_PROXY_DIALOGUE,
                     0,
                     {kS5Offer},
                     {kConnected, proxyLine(zmq::LogId::Socks5MethodRefused), kSocksClose}},
        DialogueCase{"S5MethodWrongVersion",
                     QURO_PROXY_SOCKS5,
                     "",
                     "",
                     {kA},
                     {{readBytes(4), sendBytes(bytesOf({4, 0}))}},
                     QURO_ERR_PROXY_DIALOGUE,
                     0,
                     {kS5Offer},
                     {kConnected, proxyLine(zmq::LogId::Socks5MethodRefused), kSocksClose}},
        DialogueCase{
            "S5CredentialsRejected",
            QURO_PROXY_SOCKS5,
            "ab",
            "xyz",
            {kA},
            {{readBytes(4), sendBytes(kS5UserPass), readBytes(8), sendBytes(bytesOf({1, 1}))}},
            QURO_ERR_PROXY_DIALOGUE,
            0,
            {kS5Offer + kS5AuthAbXyz},
            {kConnected, proxyLine(zmq::LogId::Socks5AuthRefused), kSocksClose}},
        DialogueCase{
            "S5AuthStatusWrongVersion",
            QURO_PROXY_SOCKS5,
            "ab",
            "xyz",
            {kA},
            {{readBytes(4), sendBytes(kS5UserPass), readBytes(8), sendBytes(bytesOf({5, 0}))}},
            QURO_ERR_PROXY_DIALOGUE,
            0,
            {kS5Offer + kS5AuthAbXyz},
            {kConnected, proxyLine(zmq::LogId::Socks5AuthRefused), kSocksClose}},
        // Refused earlier in the call: a proxy that asks for them again
        // (method 2) does not get them; one that needs none (method 0) is
        // used.
        DialogueCase{
            "S5RefusedEarlierInTheCallWithholdsThem",
            QURO_PROXY_SOCKS5,
            "ab",
            "xyz",
            {kA},
            {{readBytes(4), sendBytes(kS5UserPass), readBytes(8), sendBytes(bytesOf({1, 0}))}},
            QURO_ERR_PROXY_DIALOGUE,
            0,
            {kS5Offer},
            {kConnected, proxyLine(zmq::LogId::ProxyCredentialsWithheld), kSocksClose},
            0,
            -1,
            4000,
            CallVerdict{{Evidence::Refused}}},
        DialogueCase{
            "S5RefusedEarlierInTheCallMethodNoneIsUsed",
            QURO_PROXY_SOCKS5,
            "ab",
            "xyz",
            {kA},
            {{readBytes(4), sendBytes(kS5None), readBytes(10), sendBytes(kS5Grant), relay()}},
            0,
            0,
            {kS5Offer + kS5ReqA},
            {kConnected},
            0,
            -1,
            4000,
            CallVerdict{{Evidence::Rejected}}},
        // Accepted earlier in the call (another connection's status 0): a
        // silence after the request then is no refusal of them.
        DialogueCase{"S5AcceptedEarlierInTheCallPresentsThem",
                     QURO_PROXY_SOCKS5,
                     "ab",
                     "xyz",
                     {kA},
                     {{readBytes(4), sendBytes(kS5UserPass), readBytes(8),
                       sendBytes(bytesOf({1, 0})), readBytes(10), sendBytes(kS5Grant), relay()}},
                     0,
                     0,
                     {kS5Offer + kS5AuthAbXyz + kS5ReqA},
                     {kConnected},
                     0,
                     -1,
                     4000,
                     CallVerdict{{Evidence::Accepted, Evidence::Refused}}},
        // Bound addresses of every type are read to their end, in pieces.
        DialogueCase{
            "S5GrantDomainInOneBytePieces",
            QURO_PROXY_SOCKS5,
            "",
            "",
            {kA},
            {{readBytes(4), sendBytes(kS5None), readBytes(10),
              sendBytes(bytesOf({5, 0, 0, 3, 9}) + "localhost" + bytesOf({0x12, 0x34}), 1, 5),
              relay()}},
            0,
            0,
            {kS5Offer + kS5ReqA},
            {kConnected}},
        DialogueCase{"S5GrantIPv6",
                     QURO_PROXY_SOCKS5,
                     "",
                     "",
                     {kA},
                     {{readBytes(4), sendBytes(kS5None), readBytes(10),
                       sendBytes(bytesOf({5, 0, 0, 4}) + std::string(15, '\0') + bytesOf({1}) +
                                 bytesOf({0x12, 0x34})),
                       relay()}},
                     0,
                     0,
                     {kS5Offer + kS5ReqA},
                     {kConnected}},
        // An IPv6 target by its 16 bytes (address type 4), reached through
        // the IPv4 connection to the proxy.
        DialogueCase{
            "S5IPv6Target",
            QURO_PROXY_SOCKS5,
            "",
            "",
            {kV6},
            {{readBytes(4), sendBytes(kS5None), readBytes(22), sendBytes(kS5Grant), relay()}},
            0,
            0,
            {kS5Offer + kS5ReqV6},
            {kConnected}},
        DialogueCase{
            "S5IPv6RefusedThenIPv4Granted",
            QURO_PROXY_SOCKS5,
            "",
            "",
            {kV6, kA},
            {{readBytes(4), sendBytes(kS5None), readBytes(22), sendBytes(kS5Refuse)},
             {readBytes(4), sendBytes(kS5None), readBytes(10), sendBytes(kS5Grant), relay()}},
            0,
            1,
            {kS5Offer + kS5ReqV6, kS5Offer + kS5ReqA},
            {kConnected, socks5Refused(kV6, 5), kConnected}},
        DialogueCase{"S5GrantOfUnknownAddressTypeIsARefusal",
                     QURO_PROXY_SOCKS5,
                     "",
                     "",
                     {kA},
                     {{readBytes(4), sendBytes(kS5None), readBytes(10),
                       sendBytes(bytesOf({5, 0, 0, 7, 0, 0, 0, 0, 0, 0}))}},
                     QURO_ERR_PROXY_DIALOGUE,
                     0,
                     {kS5Offer + kS5ReqA},
                     {kConnected, socks5Refused(kA, 0)}},
        DialogueCase{
            "S5RefusedThenGranted",
            QURO_PROXY_SOCKS5,
            "",
            "",
            {kA, kB},
            {{readBytes(4), sendBytes(kS5None), readBytes(10), sendBytes(kS5Refuse)},
             {readBytes(4), sendBytes(kS5None), readBytes(10), sendBytes(kS5Grant), relay()}},
            0,
            1,
            {kS5Offer + kS5ReqA, kS5Offer + kS5ReqB},
            {kConnected, socks5Refused(kA, 5), kConnected}},
        DialogueCase{"S5ShortConnectReplyThenClose",
                     QURO_PROXY_SOCKS5,
                     "",
                     "",
                     {kA},
                     {{readBytes(4), sendBytes(kS5None), readBytes(10),
                       sendBytes(bytesOf({5, 0, 0, 1, 127}))}},
                     QURO_ERR_PROXY_DIALOGUE,
                     0,
                     {kS5Offer + kS5ReqA},
                     {kConnected, proxyLine(zmq::LogId::Socks5ReplyRecvFail), kSocksClose}},
        DialogueCase{
            "S5ShortReplyOnAnEntryThenGranted",
            QURO_PROXY_SOCKS5,
            "ab",
            "xyz",
            {kA, kB},
            {{readBytes(4), sendBytes(kS5UserPass), readBytes(8), sendBytes(bytesOf({1, 0})),
              readBytes(10), sendBytes(bytesOf({5, 0}))},
             {readBytes(4), sendBytes(kS5UserPass), readBytes(8), sendBytes(bytesOf({1, 0})),
              readBytes(10), sendBytes(kS5Grant), relay()}},
            0,
            1,
            {kS5Offer + kS5AuthAbXyz + kS5ReqA, kS5Offer + kS5AuthAbXyz + kS5ReqB},
            {kConnected, proxyLine(zmq::LogId::Socks5ReplyRecvFail), kSocksClose, kConnected}},
        DialogueCase{
            "S5HostileTargetsAreNeverAskedFor",
            QURO_PROXY_SOCKS5,
            "",
            "",
            kHostileEntries,
            {{readBytes(4), sendBytes(kS5None), readBytes(10), sendBytes(kS5Grant), relay()}},
            0,
            static_cast<std::int32_t>(kHostileEntries.size()) - 1,
            {kS5Offer + kS5ReqA},
            {kConnected}},
        // A proxy that accepts and never answers costs one time-out.
        DialogueCase{"S5SilentProxy",
                     QURO_PROXY_SOCKS5,
                     "",
                     "",
                     {kA},
                     {{hold()}},
                     QURO_ERR_PROXY_DIALOGUE,
                     0,
                     {kS5Offer},
                     {kConnected, proxyLine(zmq::LogId::ProxyRecvFail), kSocksClose}},
        // Silent after the method answer: the first request's time-out
        // ends the dialogue.
        DialogueCase{"S5SilentOnTheRequestEndsTheDialogue",
                     QURO_PROXY_SOCKS5,
                     "",
                     "",
                     {kA, kB, kA, kB},
                     {{readBytes(4), sendBytes(kS5None), readBytes(10), hold()}},
                     QURO_ERR_PROXY_DIALOGUE,
                     0,
                     {kS5Offer + kS5ReqA},
                     {kConnected, proxyLine(zmq::LogId::Socks5ReplyRecvFail), kSocksClose},
                     0,
                     -1,
                     2500},
        // ---- HTTP CONNECT ----
        DialogueCase{"HttpRequestSendFails",
                     QURO_PROXY_HTTP,
                     "ab",
                     "xyz",
                     {kA},
                     {{readHead()}},
                     QURO_ERR_PROXY_DIALOGUE,
                     0,
                     {""},
                     {kConnected, proxyLine(zmq::LogId::HttpRequestSendFail), kHttpClose},
                     0,
                     0},
        DialogueCase{"HttpGranted10",
                     QURO_PROXY_HTTP,
                     "ab",
                     "xyz",
                     {kA},
                     {{readHead(), sendBytes(kHttp200), relay()}},
                     0,
                     0,
                     {httpRequest(kA, kAbXyz64)},
                     {kConnected}},
        DialogueCase{
            "HttpGranted11InOneBytePieces",
            QURO_PROXY_HTTP,
            "ab",
            "xyz",
            {kA},
            {{readHead(), sendBytes("HTTP/1.1 200 Connection established\r\n\r\n", 1, 2), relay()}},
            0,
            0,
            {httpRequest(kA, kAbXyz64)},
            {kConnected}},
        DialogueCase{"HttpGrantedBareLineFeeds",
                     QURO_PROXY_HTTP,
                     "ab",
                     "xyz",
                     {kA},
                     {{readHead(), sendBytes("HTTP/1.1 204 No Content\nVia: x\n\n"), relay()}},
                     0,
                     0,
                     {httpRequest(kA, kAbXyz64)},
                     {kConnected}},
        // A 407 (squid's, with a body on the connection it keeps open) or
        // a 401 (tinyproxy's, which then closes) refuses that entry: the
        // next is asked for on a fresh connection. Without a verdict kept
        // the credentials go out again.
        DialogueCase{
            "Http407KeptOpenThenNextEntryGranted",
            QURO_PROXY_HTTP,
            "ab",
            "xyz",
            {kA, kB},
            {{readHead(), sendBytes(kHttp407), hold()}, {readHead(), sendBytes(kHttp200), relay()}},
            0,
            1,
            {httpRequest(kA, kAbXyz64), httpRequest(kB, kAbXyz64)},
            {kConnected, httpStatus(kA, 407), kHttp407Line, kConnected}},
        // In a call that keeps a verdict, the refused credentials are not
        // presented again: the next entry is asked for with the empty ones,
        // so a target the proxy grants without them is still reached.
        DialogueCase{
            "Http407ThenNextEntryWithTheEmptyCredentials",
            QURO_PROXY_HTTP,
            "ab",
            "xyz",
            {kA, kB},
            {{readHead(), sendBytes(kHttp407)}, {readHead(), sendBytes(kHttp200), relay()}},
            0,
            1,
            {httpRequest(kA, kAbXyz64), httpRequest(kB, kEmpty64)},
            {kConnected, httpStatus(kA, 407), kHttp407Line, kConnected},
            0,
            -1,
            4000,
            kFreshCall},
        DialogueCase{
            "Http401ThenNextEntryWithTheEmptyCredentials",
            QURO_PROXY_HTTP,
            "ab",
            "xyz",
            {kA, kB},
            {{readHead(), sendBytes(kHttp401)}, {readHead(), sendBytes(kHttp200), relay()}},
            0,
            1,
            {httpRequest(kA, kAbXyz64), httpRequest(kB, kEmpty64)},
            {kConnected, httpStatus(kA, 401), kHttp407Line, kConnected},
            0,
            -1,
            4000,
            kFreshCall},
        // A 407 for every entry: one line per entry, then the close line.
        DialogueCase{
            "Http407ForEveryEntry",
            QURO_PROXY_HTTP,
            "ab",
            "xyz",
            {kA, kB, kC},
            {{readHead(), sendBytes(kHttp407), hold()}},
            QURO_ERR_PROXY_DIALOGUE,
            0,
            {httpRequest(kA, kAbXyz64), httpRequest(kB, kEmpty64), httpRequest(kC, kEmpty64)},
            {kConnected, httpStatus(kA, 407), kHttp407Line, kConnected, httpStatus(kB, 407),
             kHttp407Line, kConnected, httpStatus(kC, 407), kHttp407Line, kHttpClose},
            0,
            -1,
            4000,
            kFreshCall},
        // Credentials the proxy accepted in the call (its 403 was for the
        // target) are not taken back by a later 407: that is the proxy's
        // rule for one target, and the next target gets them again.
        DialogueCase{
            "Http407AfterAnAcceptanceRefusesThatTargetOnly",
            QURO_PROXY_HTTP,
            "ab",
            "xyz",
            {kA, kB, kC},
            {{readHead(), sendBytes("HTTP/1.1 403 Forbidden\r\n\r\n")},
             {readHead(), sendBytes(kHttp407)},
             {readHead(), sendBytes(kHttp200), relay()}},
            0,
            2,
            {httpRequest(kA, kAbXyz64), httpRequest(kB, kAbXyz64), httpRequest(kC, kAbXyz64)},
            {kConnected, httpStatus(kA, 403), proxyLine(zmq::LogId::HttpForbidden), kConnected,
             httpStatus(kB, 407), kHttp407Line, kConnected},
            0,
            -1,
            4000,
            kFreshCall},
        // A proxy that closes before a status line may have refused the
        // target or the credentials: the second such close in a call
        // counts as a refusal of the credentials.
        DialogueCase{
            "HttpClosedTwiceBeforeAStatusLineWithholdsThem",
            QURO_PROXY_HTTP,
            "ab",
            "xyz",
            {kA, kB, kC},
            {{readHead()}, {readHead()}, {readHead(), sendBytes(kHttp200), relay()}},
            0,
            2,
            {httpRequest(kA, kAbXyz64), httpRequest(kB, kAbXyz64), httpRequest(kC, kEmpty64)},
            {kConnected, proxyLine(zmq::LogId::HttpReplyRecvFail), kHttpClose, kConnected,
             proxyLine(zmq::LogId::HttpReplyRecvFail), kHttpClose, kConnected},
            0,
            -1,
            4000,
            kFreshCall},
        // Refused earlier in the call: the request carries the empty
        // credentials, and what the proxy answers to it tells nothing of
        // the caller's.
        DialogueCase{"HttpRefusedEarlierInTheCallSendsTheEmptyCredentials",
                     QURO_PROXY_HTTP,
                     "ab",
                     "xyz",
                     {kA},
                     {{readHead(), sendBytes(kHttp200), relay()}},
                     0,
                     0,
                     {httpRequest(kA, kEmpty64)},
                     {kConnected},
                     0,
                     -1,
                     4000,
                     CallVerdict{{Evidence::Refused}}},
        DialogueCase{
            "Http403",
            QURO_PROXY_HTTP,
            "ab",
            "xyz",
            {kA},
            {{readHead(), sendBytes("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")}},
            QURO_ERR_PROXY_DIALOGUE,
            0,
            {httpRequest(kA, kAbXyz64)},
            {kConnected, httpStatus(kA, 403), proxyLine(zmq::LogId::HttpForbidden), kHttpClose}},
        DialogueCase{"HttpTargetRefused",
                     QURO_PROXY_HTTP,
                     "ab",
                     "xyz",
                     {kA},
                     {{readHead(), sendBytes("HTTP/1.0 502 Connection refuesed\r\n\r\n")}},
                     QURO_ERR_PROXY_DIALOGUE,
                     0,
                     {httpRequest(kA, kAbXyz64)},
                     {kConnected, httpStatus(kA, 502), proxyLine(zmq::LogId::HttpTargetRefused),
                      kHttpClose}},
        DialogueCase{"Http500Unclassified",
                     QURO_PROXY_HTTP,
                     "ab",
                     "xyz",
                     {kA},
                     {{readHead(), sendBytes("HTTP/1.0 500 Unable to connect\r\nServer: "
                                             "tinyproxy/1.11.1\r\n\r\n<html>...</html>\n")}},
                     QURO_ERR_PROXY_DIALOGUE,
                     0,
                     {httpRequest(kA, kAbXyz64)},
                     {kConnected, httpStatus(kA, 500), kHttpClose}},
        DialogueCase{"HttpMalformedStatusLine",
                     QURO_PROXY_HTTP,
                     "ab",
                     "xyz",
                     {kA},
                     {{readHead(), sendBytes("HTTP/2 200\r\n\r\n")}},
                     QURO_ERR_PROXY_DIALOGUE,
                     0,
                     {httpRequest(kA, kAbXyz64)},
                     // No status code: -1.
                     {kConnected, httpStatus(kA, -1), kHttpClose}},
        DialogueCase{"HttpHeadTooLong",
                     QURO_PROXY_HTTP,
                     "ab",
                     "xyz",
                     {kA},
                     {{readHead(), sendBytes("HTTP/1.1 200 OK\r\nX-Pad: " + std::string(3000, 'a') +
                                             "\r\n\r\n")}},
                     QURO_ERR_PROXY_DIALOGUE,
                     0,
                     {httpRequest(kA, kAbXyz64)},
                     // A grant the library cannot use. The head is read a
                     // byte or two at a time, some 1,500 receives: the
                     // reply's time-out is 3 s, so that a loaded machine
                     // cannot make it the reason the dialogue ends.
                     {kConnected, httpStatus(kA, 200), kHttpClose},
                     0,
                     -1,
                     12000,
                     kNoVerdict,
                     3000},
        DialogueCase{"HttpClosedInsideTheHead",
                     QURO_PROXY_HTTP,
                     "ab",
                     "xyz",
                     {kA},
                     {{readHead(), sendBytes("HTTP/1.0 200 Connection established\r\n")}},
                     QURO_ERR_PROXY_DIALOGUE,
                     0,
                     {httpRequest(kA, kAbXyz64)},
                     {kConnected, proxyLine(zmq::LogId::HttpReplyRecvFail), kHttpClose}},
        // A status line without the empty line that ends the head is no
        // grant: the proxy that then stops ends the dialogue after the
        // time-out, and no byte of the proxy's is left for the key exchange.
        DialogueCase{"HttpBareStatusLineThenSilentEndsTheDialogue",
                     QURO_PROXY_HTTP,
                     "ab",
                     "xyz",
                     {kA, kB},
                     {{readHead(), sendBytes("HTTP/1.0 200 Connection established\r\n"), hold()},
                      {readHead(), sendBytes(kHttp200), relay()}},
                     QURO_ERR_PROXY_DIALOGUE,
                     0,
                     {httpRequest(kA, kAbXyz64)},
                     {kConnected, proxyLine(zmq::LogId::HttpReplyRecvFail), kHttpClose}},
        // A proxy that accepts and never answers costs one time-out, not
        // one per entry.
        DialogueCase{"HttpSilentProxyEndsTheDialogue",
                     QURO_PROXY_HTTP,
                     "ab",
                     "xyz",
                     {kA, kB, kA, kB},
                     {{readHead(), hold()}},
                     QURO_ERR_PROXY_DIALOGUE,
                     0,
                     {httpRequest(kA, kAbXyz64)},
                     {kConnected, proxyLine(zmq::LogId::HttpReplyRecvFail), kHttpClose},
                     0,
                     -1,
                     2500},
        DialogueCase{
            "HttpClosedOnAnEntryThenGranted",
            QURO_PROXY_HTTP,
            "ab",
            "xyz",
            {kA, kB},
            {{readHead()}, {readHead(), sendBytes(kHttp200), relay()}},
            0,
            1,
            {httpRequest(kA, kAbXyz64), httpRequest(kB, kAbXyz64)},
            {kConnected, proxyLine(zmq::LogId::HttpReplyRecvFail), kHttpClose, kConnected}},
        // What a portal lists can never split the request line, add a
        // header, or make the proxy resolve a name: such entries are never
        // asked for, on the one connection the granted entry uses.
        DialogueCase{"HttpHostileTargetsAreNeverSent",
                     QURO_PROXY_HTTP,
                     "ab",
                     "xyz",
                     kHostileEntries,
                     {{readHead(), sendBytes(kHttp200), relay()}},
                     0,
                     static_cast<std::int32_t>(kHostileEntries.size()) - 1,
                     {httpRequest(kA, kAbXyz64)},
                     {kConnected}},
        // inet_addr's other forms are asked for by the address they name,
        // in dotted-decimal form.
        DialogueCase{"HttpIPv4TargetIsDottedDecimal",
                     QURO_PROXY_HTTP,
                     "ab",
                     "xyz",
                     {{"0x0a.1.2.3", 0x1234}},
                     {{readHead(), sendBytes(kHttp200), relay()}},
                     0,
                     0,
                     {httpRequest(kA, kAbXyz64)},
                     {kConnected}},
        // An IPv6 target in brackets, the only form proxies parse.
        DialogueCase{"HttpIPv6TargetIsNumeric",
                     QURO_PROXY_HTTP,
                     "ab",
                     "xyz",
                     {{"10.1.2.3", 0}, {"fd00::1", 443}},
                     {{readHead(), sendBytes(kHttp200), relay()}},
                     0,
                     1,
                     {httpRequest({"fd00::1", 443}, kAbXyz64)},
                     {kConnected}},
        // An IPv6 first entry: the connection to the proxy is IPv4 all the
        // same; the IPv6 entry is refused, the next asked for afresh.
        DialogueCase{"HttpIPv6FirstEntryInBracketsThenNext",
                     QURO_PROXY_HTTP,
                     "ab",
                     "xyz",
                     {kV6, kA},
                     {{readHead(), sendBytes("HTTP/1.0 502 Connection refuesed\r\n\r\n")},
                      {readHead(), sendBytes(kHttp200), relay()}},
                     0,
                     1,
                     {"CONNECT [::1]:4660 HTTP/1.0\r\nUser-Agent: MyApp/1.0\r\n"
                      "Proxy-Authorization: Basic YWI6eHl6\r\n\r\n",
                      httpRequest(kA, kAbXyz64)},
                     {kConnected, httpStatus(kV6, 502), kTargetFail, kConnected}},
        DialogueCase{"HttpEmptyPassword",
                     QURO_PROXY_HTTP,
                     "ab",
                     "",
                     {kA},
                     {{readHead(), sendBytes(kHttp200), relay()}},
                     0,
                     0,
                     {httpRequest(kA, "YWI6")},
                     {kConnected}},
        DialogueCase{"HttpEmptyCredentials",
                     QURO_PROXY_HTTP,
                     "",
                     "",
                     {kA},
                     {{readHead(), sendBytes(kHttp200), relay()}},
                     0,
                     0,
                     {httpRequest(kA, "Og==")},
                     {kConnected}},
        DialogueCase{"HttpCredentialsBoundedByTheirFields",
                     QURO_PROXY_HTTP,
                     kLongUser,
                     kLongPassword,
                     {kA},
                     {{readHead(), sendBytes(kHttp200), relay()}},
                     0,
                     0,
                     // 127 "u" fill the 127 characters: no colon, no password.
                     {httpRequest(kA,
                                  "dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1"
                                  "dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1"
                                  "dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1"
                                  "dQ==")},
                     {kConnected}}),
    [](const ::testing::TestParamInfo<DialogueCase>& i) { return std::string(i.param.name); });

// ---- what a call keeps of the proxy's answers to the credentials ------------

// After what the proxy showed, one presentation after the other as on the
// query road: may the call present the credentials again?
TEST(CredentialVerdict, WhatTheProxyShowedDecidesTheNextPresentation) {
    struct Case {
        const char* name;
        std::vector<Evidence> shown;
        bool presents;
    } const cases[] = {
        {"nothing yet", {}, true},
        {"nothing learnt", {Evidence::None, Evidence::None, Evidence::None}, true},
        {"accepted", {Evidence::Accepted}, true},
        {"407, 401, or silence after RFC 1929", {Evidence::Refused}, false},
        {"RFC 1929 status", {Evidence::Rejected}, false},
        {"one close before a status line", {Evidence::Doubtful}, true},
        {"two closes before a status line", {Evidence::Doubtful, Evidence::Doubtful}, false},
        {"a 407 after an acceptance is the target's",
         {Evidence::Accepted, Evidence::Refused},
         true},
        {"closes after an acceptance",
         {Evidence::Accepted, Evidence::Doubtful, Evidence::Doubtful},
         true},
        {"an RFC 1929 status after an acceptance", {Evidence::Accepted, Evidence::Rejected}, false},
        {"a doubt, then an acceptance",
         {Evidence::Doubtful, Evidence::Accepted, Evidence::Doubtful},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zmq::CredentialVerdict verdict;
        int waited = -1;
        for (Evidence e : c.shown) {
            ASSERT_TRUE(verdict.mayPresent({1000, 1000}, &waited));
            EXPECT_EQ(waited, 0);  // one presentation at a time: nothing to wait for
            verdict.answered(e);
        }
        EXPECT_EQ(verdict.mayPresent({1000, 1000}, &waited), c.presents);
        EXPECT_EQ(waited, 0);
    }
}

// A presentation under way holds the next one back until it is answered,
// or until the wait's window since it began, or its cap, has passed.
TEST(CredentialVerdict, ANextPresentationWaitsForTheAnswerAtMostAsLongAsItsWaitSays) {
    struct Case {
        const char* name;
        CredentialVerdict::Wait wait;
        int answerAfterMs;  // the first presentation's answer (-1: none during the wait)
        Evidence answer;
        bool presents;
        int minWaitMs, maxWaitMs;
    } const cases[] = {
        {"refused within the wait", {2000, 2000}, 100, Evidence::Refused, false, 50, 1500},
        {"accepted within the wait", {2000, 2000}, 100, Evidence::Accepted, true, 50, 1500},
        {"ended, nothing learnt: the next presents",
         {2000, 2000},
         100,
         Evidence::None,
         true,
         50,
         1500},
        {"the window since the first began", {150, 5000}, -1, Evidence::None, true, 100, 1500},
        {"the cap of the wait", {5000, 150}, -1, Evidence::None, true, 100, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zmq::CredentialVerdict verdict;
        int waited = -1;
        ASSERT_TRUE(verdict.mayPresent(c.wait, &waited));
        std::thread first([&] {
            if (c.answerAfterMs >= 0) {
                plat::sleepMs(c.answerAfterMs);
                verdict.answered(c.answer);
            }
        });
        EXPECT_EQ(verdict.mayPresent(c.wait, &waited), c.presents);
        first.join();
        EXPECT_GE(waited, c.minWaitMs);
        EXPECT_LT(waited, c.maxWaitMs);  // generous: it is bounded
        if (c.presents) verdict.answered(Evidence::None);
        if (c.answerAfterMs < 0) verdict.answered(c.answer);
    }
}

// Many connections waiting while a presentation goes unanswered past the
// window: one of them presents when it passes, the window starts again from
// it, and a refusal that comes within that second window holds back all
// the others. A slow refusal costs one presentation more, not one for each
// waiting probe worker.
TEST(CredentialVerdict, AWindowPassedUnansweredLetsOneMorePresentNotEveryWaiter) {
    constexpr CredentialVerdict::Wait kWait = {300, 5000};
    constexpr int kWaiters = 6;
    zmq::CredentialVerdict verdict;
    int waited = -1;
    ASSERT_TRUE(verdict.mayPresent(kWait, &waited));
    std::atomic<int> presented{0};
    std::atomic<bool> refused{false};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            int w = 0;
            if (!verdict.mayPresent(kWait, &w)) return;
            ++presented;
            // Its own presentation stays unanswered until the first's is.
            while (!refused) plat::sleepMs(5);
            verdict.answered(Evidence::None);
        });
    }
    // Half-way through the second window: one waiter has presented, the
    // next would at 600 ms.
    plat::sleepMs(450);
    EXPECT_EQ(presented.load(), 1);
    verdict.answered(Evidence::Refused);
    refused = true;
    for (std::thread& t : waiters) t.join();
    EXPECT_EQ(presented.load(), 1);
}

// ---- the proxy machine itself ---------------------------------------------

TEST_F(ProxyTest, ProxyDownGives1016ForEveryType) {
    const std::uint16_t down = testsupport::closedPort();
    for (std::int32_t type : {QURO_PROXY_SOCKS4, QURO_PROXY_SOCKS5, QURO_PROXY_HTTP}) {
        SCOPED_TRACE(type);
        testsupport::writeFile("zmqurolog.txt", "");
        zmq::runLog().openLog(1);
        zmq::CSConnectStream s(1000);
        std::int32_t index = -1;
        EXPECT_EQ(s.open(proxyOf(type, down), portalList({kA}), &index,
                         zmq::FamilySetting::FromEachEntry, 0),
                  QURO_ERR_PROXY_CONNECT);
        EXPECT_EQ(proxyLines(), atProxy({proxyLine(zmq::LogId::ProxyConnectFail)}, down));
    }
}

TEST_F(ProxyTest, ProxyThatDropsTheHandshakeCostsOneTimeOut) {
    testsupport::Blackhole hole;
    zmq::CSConnectStream s(1000);
    std::int32_t index = -1;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(s.open(proxyOf(QURO_PROXY_SOCKS5, hole.port()), portalList({kA}), &index,
                     zmq::FamilySetting::FromEachEntry, 0),
              QURO_ERR_PROXY_CONNECT);
    const auto ms = testsupport::msSince(t0);
    EXPECT_GE(ms, 800);
    EXPECT_LT(ms, 2900);  // the 1-second time-out: the longest (3 s) cannot end this soon
}

// The socket goes to the proxy machine, so its family is the proxy
// address's, whatever the entries' are: an IPv4 proxy for a list of IPv6
// entries (once an IPv6 socket that could never reach it: 0x1016), and an
// IPv6 proxy for IPv4 entries.
TEST_F(ProxyTest, ProxySocketTakesTheProxyAddressFamily) {
    const std::string kOpenSocketV6 = zmq::logText(zmq::LogId::OpenSocketV6);
    ScriptedPeer portal(PeerScript{});
    ASSERT_TRUE(portal.ok());
    const ProxyScript grant = {readBytes(4), sendBytes(kS5None), readBytes(22), sendBytes(kS5Grant),
                               relay()};
    ScriptedProxy v4Proxy({grant}, portal.port());
    ASSERT_TRUE(v4Proxy.ok());
    // An IPv4-mapped proxy address is the IPv4 host it names.
    for (const char* proxyAddress : {"127.0.0.1", "::ffff:127.0.0.1"}) {
        SCOPED_TRACE(proxyAddress);
        for (const bool ipTypeFixed : {false, true}) {
            SCOPED_TRACE(ipTypeFixed ? "family fixed to IPv6, figure 1" : "family from each entry");
            testsupport::writeFile("zmqurolog.txt", "");
            zmq::runLog().openLog(1);
            zmq::CSConnectStream s(1000);
            std::int32_t index = -1;
            ProxyInfo info = proxyOf(QURO_PROXY_SOCKS5, v4Proxy.port());
            std::strcpy(info.proxyAddress, proxyAddress);
            const zmq::FamilySetting family =
                ipTypeFixed ? zmq::FamilySetting::FixedIPv6 : zmq::FamilySetting::FromEachEntry;
            EXPECT_EQ(s.open(info, portalList({kV6, {"fd00::1", 80}}), &index, family,
                             ipTypeFixed ? 1 : 0),
                      0);
            EXPECT_EQ(index, 0);
            const std::vector<std::string> lines = testsupport::logMessages();
            EXPECT_EQ(std::count(lines.begin(), lines.end(), kOpenSocketV6), 0);
        }
    }

    ScriptedProxy v6Proxy(
        {{readBytes(4), sendBytes(kS5None), readBytes(10), sendBytes(kS5Grant), relay()}},
        portal.port(), 0, plat::Family::V6);
    if (!v6Proxy.ok()) GTEST_SKIP() << "no IPv6 loopback here";
    testsupport::writeFile("zmqurolog.txt", "");
    zmq::runLog().openLog(1);
    ProxyInfo info = proxyOf(QURO_PROXY_SOCKS5, v6Proxy.port());
    std::strcpy(info.proxyAddress, "::1");
    zmq::CSConnectStream s(1000);
    std::int32_t index = -1;
    EXPECT_EQ(s.open(info, portalList({kA}), &index, zmq::FamilySetting::FromEachEntry, 0), 0);
    EXPECT_EQ(v6Proxy.received(), std::vector<std::string>{kS5Offer + kS5ReqA});
    const std::vector<std::string> lines = testsupport::logMessages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kOpenSocketV6), 1);
    const std::string connected =
        testsupport::atProxy(kConnected, "::1:" + std::to_string(v6Proxy.port()));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), connected), 1);
}

TEST_F(ProxyTest, EmptyListAfterTheProxyConnect) {
    struct Case {
        std::int32_t type;
        std::vector<std::string> log;
    } const cases[] = {{QURO_PROXY_SOCKS4, {kConnected}},
                       {QURO_PROXY_SOCKS5, {kConnected}},
                       {QURO_PROXY_HTTP, {kConnected, kHttpClose}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        testsupport::writeFile("zmqurolog.txt", "");
        zmq::runLog().openLog(1);
        ScriptedProxy proxy({{readBytes(4), sendBytes(kS5None), hold()}}, 1);
        zmq::CSConnectStream s(1000);
        std::int32_t index = -1;
        EXPECT_EQ(s.open(proxyOf(c.type, proxy.port()), portalList({}), &index,
                         zmq::FamilySetting::FromEachEntry, 0),
                  QURO_ERR_PROXY_DIALOGUE);
        EXPECT_EQ(proxyLines(), atProxy(c.log, proxy.port()));
    }
}

// The speed probe: the dialogue only, under the probe's time-outs; the
// portal sees a connection and no byte.
TEST_F(ProxyTest, ProbeConnectRunsTheDialogueOnly) {
    ScriptedPeer portal(PeerScript{});
    ScriptedProxy proxy(
        {{readBytes(4), sendBytes(kS5None), readBytes(10), sendBytes(kS5Grant), relay()}},
        portal.port());
    zmq::CSConnectStream s(1000);
    s.setProbeTimeouts(true);
    EXPECT_EQ(s.probeConnect(proxyOf(QURO_PROXY_SOCKS5, proxy.port()), portalList({kA})), 0);
    EXPECT_EQ(proxy.received(), std::vector<std::string>{kS5Offer + kS5ReqA});
    EXPECT_TRUE(portal.received().empty());
}

TEST_F(ProxyTest, ProbeThroughASilentProxyEndsAtItsTimeOut) {
    ScriptedProxy proxy({{hold()}}, 1);
    zmq::CSConnectStream s(1000);
    s.setProbeTimeouts(true);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(s.probeConnect(proxyOf(QURO_PROXY_HTTP, proxy.port()), portalList({kA})),
              QURO_ERR_PROXY_DIALOGUE);
    const auto ms = testsupport::msSince(t0);
    EXPECT_LT(ms, 2900);  // the 1-second time-out: the longest (3 s) cannot end this soon
}

// The proxy machine's own address passes the same check as every target:
// a numeric address of a host and a port 1..65535, or no connection at
// all.
TEST_F(ProxyTest, ProxyAddressMustBeNumeric) {
    ScriptedProxy proxy({{hold()}}, 1);
    ASSERT_TRUE(proxy.ok());
    const int port = proxy.port();
    const std::pair<const char*, int> cases[] = {
        {"0.0.0.0", port},           {"::", port},     {"127.0.0.1 ", port}, {"localhost", port},
        {"127.0.0.1", port + 65536}, {"127.0.0.1", 0}, {"127.0.0.1", -port},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first + std::string(":") + std::to_string(c.second));
        testsupport::writeFile("zmqurolog.txt", "");
        zmq::runLog().openLog(1);
        ProxyInfo info = proxyOf(QURO_PROXY_HTTP, 0);
        std::memset(info.proxyAddress, 0, sizeof(info.proxyAddress));
        std::strcpy(info.proxyAddress, c.first);
        info.proxyPort = c.second;
        zmq::CSConnectStream s(1000);
        std::int32_t index = -1;
        EXPECT_EQ(s.open(info, portalList({kA}), &index, zmq::FamilySetting::FromEachEntry, 0),
                  QURO_ERR_PROXY_CONNECT);
        EXPECT_EQ(proxyLines(), std::vector<std::string>{"can not connect to proxy machine ( " +
                                                         std::string(c.first) + ":" +
                                                         std::to_string(c.second) + " )"});
    }
    EXPECT_EQ(proxy.connections(), 0);
}

// One time-out per reply, fixed when the reply is awaited: a proxy that
// trickles a reply, each piece just inside the time-out, is cut off once
// the time-out has passed since the wait began. Each of these replies would
// take 3 to 7 time-outs to complete.
TEST_F(ProxyTest, TrickledRepliesEndWithinOneTimeOut) {
    const int T = 2000;
    const int gap = T - 100;
    const std::string head200 = "HTTP/1.0 200 Connection established\r\n\r\n";
    struct Case {
        const char* name;
        std::int32_t type;
        ProxyScript script;
        std::string failLine;
    } const cases[] = {
        {"socks4 reply",
         QURO_PROXY_SOCKS4,
         {readBytes(9), sendBytes(kS4GrantA, 1, gap), hold()},
         proxyLine(zmq::LogId::ProxyRecvFail)},
        // The head (5 bytes) in two pieces, then the bound address.
        {"socks5 connect reply",
         QURO_PROXY_SOCKS5,
         {readBytes(4), sendBytes(kS5None), readBytes(10), sendBytes(kS5Grant.substr(0, 4)),
          pause(gap), sendBytes(kS5Grant.substr(4), 1, gap), hold()},
         proxyLine(zmq::LogId::Socks5ReplyRecvFail)},
        {"http head",
         QURO_PROXY_HTTP,
         {readHead(), sendBytes(head200.substr(0, head200.size() - 3)), pause(gap),
          sendBytes(head200.substr(head200.size() - 3), 1, gap), hold()},
         proxyLine(zmq::LogId::HttpReplyRecvFail)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile("zmqurolog.txt", "");
        zmq::runLog().openLog(1);
        ScriptedProxy proxy({c.script}, 1);
        ASSERT_TRUE(proxy.ok());
        zmq::CSConnectStream s(T);
        std::int32_t index = -1;
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(s.open(proxyOf(c.type, proxy.port()), portalList({kA}), &index,
                         zmq::FamilySetting::FromEachEntry, 0),
                  QURO_ERR_PROXY_DIALOGUE);
        const auto ms = testsupport::msSince(t0);
        EXPECT_GE(ms, T - 200);
        EXPECT_LT(ms, T + 1300);  // limits per part or per read gave 1.9 to 2.9 times T
        const std::string& close = c.type == QURO_PROXY_HTTP ? kHttpClose : kSocksClose;
        EXPECT_EQ(proxyLines(), atProxy({kConnected, c.failLine, close}, proxy.port()));
    }
}

// The speed probe's connection passes the same check: nothing is connected
// for an entry that is no numeric address, through the proxy either.
TEST_F(ProxyTest, ProbeNeverAsksForAHostileTarget) {
    ScriptedProxy proxy({{readBytes(9), sendBytes(kS4GrantA), hold()}}, 1);
    zmq::CSConnectStream s(1000);
    s.setProbeTimeouts(true);
    EXPECT_EQ(s.probeConnect(proxyOf(QURO_PROXY_SOCKS4, proxy.port()),
                             portalList({{"localhost", 80}, {"0.0.0.0", 80}})),
              QURO_ERR_PROXY_DIALOGUE);
    // The probe has closed; once the proxy has taken the connection, what
    // it read is all there is.
    for (int i = 0; i < 100 && proxy.connections() == 0; ++i) plat::sleepMs(20);
    plat::sleepMs(200);
    EXPECT_EQ(proxy.received(), std::vector<std::string>{""});
}

}  // namespace
