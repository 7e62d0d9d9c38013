// The one explanation table: every failure cause of the lab and of the
// scripted proxies, made to happen against the shipped library (in the
// Windows build, the DLLs under Wine against the Linux lab), then explained
// on the thread that made the call. Each row gives the call's code and what
// the record must say: the code that names the cause, its class, the step
// and the sentence's reason; every record keeps its promise (UTF-8, no
// control character), and what it says of the centre-code file is what
// happened to it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "record_checks.h"
#include "support/closed_port.h"
#include "support/lab_client.h"
#include "support/records.h"
#include "support/scripted_proxy.h"
#include "support/workdir.h"
#include "zmquro.h"
#include "zmquro_explain.h"

namespace {

using nlohmann::json;
using testsupport::bytesOf;
using testsupport::LabClient;
using testsupport::ProxyScript;
using testsupport::readBytes;
using testsupport::readHead;
using testsupport::sendBytes;

// One portal and three gateways. Centre 01 lists the three gateways, the
// lookup for type 6 walks them in the order 0, 1, 2, and every gateway
// gives customer 801 centre 01.
json baseScenario() {
    // Each row starts from a new copy and edits it, so no row sees another's changes. Centres 08,
    // 09 and 00 are there for the rows that fail: two are refused, with -5 and -1001, and 00 is
    // answered with an empty list. The edits reach in by key (portals[0], lookup "6", gateways),
    // so these names are shared with causes().
    return json::parse(R"({
      "portals": [{
        "centers": {
          "01": {"gateways": [{"gateway": 0, "load": 10}, {"gateway": 1, "load": 20},
                              {"gateway": 2, "load": 30}]},
          "08": {"refuse": {"code": "-5", "text": "no such centre"}},
          "09": {"refuse": {"code": "-1001", "text": "centre disabled"}},
          "00": {"gateways": [], "count": 0}
        },
        "lookup": {"6": {"gateways": [{"gateway": 0, "load": 10}, {"gateway": 1, "load": 20},
                                      {"gateway": 2, "load": 30}]}}
      }],
      "gateways": [
        {"customers": {"*": {"centerCode": "01"}}},
        {"customers": {"*": {"centerCode": "01"}}},
        {"customers": {"*": {"centerCode": "01"}}}
      ]
    })");
}

// The customer's whole entry is replaced, so the base's centre 01 is gone and not merged with the
// new value. All the gateways must change: a walk that went on to an unchanged one would still
// find centre 01, and the call might succeed.
void everyGateway(json& s, const json& customer) {
    for (auto& g : s["gateways"]) g["customers"]["*"] = customer;
}

// How the library reaches the lab: directly, through a scripted proxy
// (each connection follows `script`), through a proxy that is not there,
// or with a proxy type the library does not know.
enum class Via { Direct, Http, Socks4, Socks5, DeadProxy, UnknownType };

enum class Call { Query, Restoral };

// Rows in causes() are filled by position. overTime, code, cause and causeClass have one type, so
// two values swapped in a row still compile and show only as a failed check.
struct Cause {
    const char* name;
    std::function<void(json&)> edit;
    Via via;
    ProxyScript script;
    const char* fileBefore;  // the centre-code file's content, or null for none
    Call call;
    // Reaches only QURO_GetSwitchList, as QURO_RestoralContext takes no time. The waits in the
    // sentences depend on it: 1500 gives "within 2000 ms", 1000 gives "within 1000 ms", and the
    // late key exchange is held back 3000 ms to fall outside the latter.
    std::int32_t overTime;
    std::int32_t code;
    // Differs from `code` where the query returns QURO_ERR_CENTER_CODE: a refused login then has
    // QURO_ERR_LOGIN_REFUSED here. In the other rows the two are equal.
    std::int32_t cause;
    // Finer than the code: QURO_ERR_KX_DECODE is broken off when the portal closes before
    // answering and a mismatch when its initial key is another one.
    std::int32_t causeClass;
    const char* step;
    const char* sentence;  // a part of it
};

std::string http(const std::string& statusLine) {
    // The empty line is what ends an HTTP head, so the status arrives in an answer that is whole.
    return "HTTP/1.0 " + statusLine + "\r\nProxy-agent: scripted\r\n\r\n";
}

// SOCKS 5: the greeting answered with no authentication, the request read,
// the reply `code` sent (with an IPv4 bound address), and closed.
ProxyScript socks5Reply(int code) {
    // The sizes are those of SOCKS 5: the greeting is version, count and the two methods offered
    // (4 bytes), the request for an IPv4 address is 4 + 4 + 2 = 10 bytes, and so is the reply.
    // Since method 0 is chosen, the user name and password are not asked for, and the request
    // comes next.
    return {readBytes(4), sendBytes(bytesOf({5, 0})), readBytes(10),
            sendBytes(bytesOf({5, code, 0, 1, 0, 0, 0, 0, 0, 0}))};
}

// The lengths matter: the row in which SOCKS 5 refuses the sign-in reads 3 + 6 + 6 bytes, that is
// the version, two length bytes, and six characters each for the name and the password. Another
// length here needs another count there.
const char kUser[] = "trader";
const char kPassword[] = "s3cret";

// googletest calls this when it registers the suite, before any SetUp, so rows may hold only data
// and functions for later. The lab's ports and the proxy's are not known yet; proxyFor and the
// test body bring them in.
std::vector<Cause> causes() {
    // Returns an edit that puts `f` on the one portal. `f` is captured by value because the edit
    // runs long after this lambda and its parameter are gone.
    const auto fault = [](json f) { return [f](json& s) { s["portals"][0]["fault"] = f; }; };
    // Sets the fault on all gateways, as the walk could otherwise get its code from the next one.
    const auto gatewayFault = [](json f) {
        return [f](json& s) {
            for (auto& g : s["gateways"]) g["fault"] = f;
        };
    };
    // A row's position becomes part of its test's name, so a row put in the middle renames those
    // after it.
    return {
        // ---- the portal's connection and conversation ----
        {"portal refuses the connection",
         fault({{"listen", "refuse"}}),
         Via::Direct,
         {},
         "01",
         Call::Query,
         1000,
         QURO_ERR_CONNECT,
         QURO_ERR_CONNECT,
         QURO_CAUSE_UNREACHABLE,
         "connection",
         "connection refused"},
        {"portal does not answer the connection, OverTime 1500",
         fault({{"listen", "blackhole"}}),
         Via::Direct,
         {},
         "01",
         Call::Query,
         1500,
         QURO_ERR_CONNECT,
         QURO_ERR_CONNECT,
         QURO_CAUSE_UNREACHABLE,
         "connection",
         "no answer to the connection within 2000 ms"},
        {"portal closes after the connection",
         fault({{"close", "afterAccept"}}),
         Via::Direct,
         {},
         "01",
         Call::Query,
         1000,
         QURO_ERR_KX_DECODE,
         QURO_ERR_KX_DECODE,
         QURO_CAUSE_BROKE_OFF,
         "key exchange",
         "no whole key-exchange answer came"},
        {"portal's key exchange too late",
         fault({{"delayKeyMs", 3000}}),
         Via::Direct,
         {},
         "01",
         Call::Query,
         1000,
         QURO_ERR_KX_RECV,
         QURO_ERR_KX_RECV,
         QURO_CAUSE_BROKE_OFF,
         "key exchange",
         "no answer to the key exchange within 1000 ms"},
        {"portal of another initial key",
         fault({{"wrongKey", true}}),
         Via::Direct,
         {},
         "01",
         Call::Query,
         1000,
         QURO_ERR_KX_DECODE,
         QURO_ERR_KX_DECODE,
         QURO_CAUSE_MISMATCH,
         "key exchange",
         "the initial key or the encoding library differs"},
        {"portal's answer garbage",
         fault({{"answerFrame", "garbage"}}),
         Via::Direct,
         {},
         "01",
         Call::Query,
         1000,
         QURO_ERR_REQ_DECODE,
         QURO_ERR_REQ_DECODE,
         QURO_CAUSE_MISMATCH,
         "request",
         "the answer could not be decoded"},
        {"portal's answer too long",
         fault({{"answerFrame", "oversize"}}),
         Via::Direct,
         {},
         "01",
         Call::Query,
         1000,
         QURO_ERR_ANSWER_TOO_LONG,
         QURO_ERR_ANSWER_TOO_LONG,
         QURO_CAUSE_MISMATCH,
         "request",
         "longer than the library takes"},
        {"portal closes in the middle of its answer",
         fault({{"close", "midAnswer"}}),
         Via::Direct,
         {},
         "01",
         Call::Query,
         1000,
         QURO_ERR_REQ_RECV,
         QURO_ERR_REQ_RECV,
         QURO_CAUSE_BROKE_OFF,
         "request",
         "the peer closed the connection during the request"},
        // The gateways give the file's code again when the library resolves
        // it after an attempt that delivered nothing.
        {"portal refuses the centre",
         [](json& s) {
             // With the base's answer the second resolution would give centre 01, which the portal
             // does list, and the query would have a way to succeed. The row also expects the file
             // to hold 08 at the end.
             everyGateway(s, {{"centerCode", "08"}});
         },
         Via::Direct,
         {},
         "08",
         Call::Query,
         1000,
         QURO_ERR_PORTAL_REFUSED,
         QURO_ERR_PORTAL_REFUSED,
         QURO_CAUSE_PORTAL_REFUSED,
         "gateway list",
         "the portal refused the gateway list for centre 08: -5 \"no such centre\""},
        {"centre disabled",
         [](json& s) {
             // Centre 09 is refused like 08, but with -1001, and that number turns the refusal
             // into QURO_ERR_CENTER_DISABLED with a class of its own.
             everyGateway(s, {{"centerCode", "09"}});
         },
         Via::Direct,
         {},
         "09",
         Call::Query,
         1000,
         QURO_ERR_CENTER_DISABLED,
         QURO_ERR_CENTER_DISABLED,
         QURO_CAUSE_CENTRE_DISABLED,
         "gateway list",
         "centre 09 is disabled"},
        {"no gateway listed",
         [](json& s) {
             // No refusal here: the portal answers the request, with a count of 0, and the library
             // makes the error of it.
             everyGateway(s, {{"centerCode", "00"}});
         },
         Via::Direct,
         {},
         "00",
         Call::Query,
         1000,
         QURO_ERR_NO_GATEWAYS,
         QURO_ERR_NO_GATEWAYS,
         QURO_CAUSE_NO_GATEWAYS,
         "gateway list",
         "the portal listed no gateway for centre 00"},
        // ---- the resolution: a new customer's first query ----
        {"every gateway refuses the login (the lab's 803)",
         [](json& s) {
             // With no file the query first has to resolve the centre code. The portal's lookup
             // works and the failure comes from the gateways, so the call returns
             // QURO_ERR_CENTER_CODE and the record's cause is the login.
             everyGateway(s, {{"login", "refuse"}});
         },
         Via::Direct,
         {},
         nullptr,
         Call::Query,
         1000,
         QURO_ERR_CENTER_CODE,
         QURO_ERR_LOGIN_REFUSED,
         QURO_CAUSE_LOGIN_REFUSED,
         "login",
         "the gateway refused the customer's login"},
        {"the same, asked with QURO_RestoralContext",
         [](json& s) {
             // This call has no query around the resolution, so the login's code is returned as it
             // is and `code` equals `cause`.
             everyGateway(s, {{"login", "refuse"}});
         },
         Via::Direct,
         {},
         nullptr,
         Call::Restoral,
         1000,
         QURO_ERR_LOGIN_REFUSED,
         QURO_ERR_LOGIN_REFUSED,
         QURO_CAUSE_LOGIN_REFUSED,
         "login",
         "the gateway refused the customer's login"},
        {"no gateway knows the customer's centre",
         [](json& s) {
             // The login is not refused in this row, unlike the two before it; the refusal comes
             // one step later, at the request for the code, and its number and text are quoted in
             // the sentence.
             everyGateway(s,
                          json::parse(R"({"centerError": {"code": "-3", "text": "no centre"}})"));
         },
         Via::Direct,
         {},
         nullptr,
         Call::Query,
         1000,
         QURO_ERR_CENTER_CODE,
         QURO_ERR_NO_CENTER_CODE,
         QURO_CAUSE_NO_CENTRE_CODE,
         "centre-code request",
         "the gateway gave no centre code for the customer: -3 \"no centre\""},
        {"the lookup lists no gateway",
         [](json& s) {
             // Only the lookup is emptied; the centres' own lists stay. The row fails before any
             // gateway is asked, and the portal's empty list counts as an answer, not as a refusal
             // like the next row's.
             s["portals"][0]["lookup"]["6"] = json::parse(R"({"gateways": [], "count": 0})");
         },
         Via::Direct,
         {},
         nullptr,
         Call::Query,
         1000,
         QURO_ERR_CENTER_CODE,
         QURO_ERR_NO_LOOKUP_GATEWAY,
         QURO_CAUSE_NO_LOOKUP_GATEWAY,
         "lookup",
         "the portal listed no gateway to ask for the centre code"},
        {"the portal refuses the lookup",
         [](json& s) { s["portals"][0].erase("lookup"); },
         Via::Direct,
         {},
         nullptr,
         Call::Query,
         1000,
         QURO_ERR_CENTER_CODE,
         QURO_ERR_PORTAL_REFUSED,
         QURO_CAUSE_PORTAL_REFUSED,
         "lookup",
         "the portal refused the centre-code lookup"},
        {"no gateway of the lookup can be connected",
         gatewayFault({{"listen", "refuse"}}),
         Via::Direct,
         {},
         nullptr,
         Call::Restoral,
         1000,
         QURO_ERR_CONNECT,
         QURO_ERR_CONNECT,
         QURO_CAUSE_UNREACHABLE,
         "connection",
         "connection refused"},
        {"a new customer, the portal down",
         fault({{"listen", "refuse"}}),
         Via::Direct,
         {},
         nullptr,
         Call::Query,
         1000,
         QURO_ERR_CENTER_CODE,
         QURO_ERR_CONNECT,
         QURO_CAUSE_UNREACHABLE,
         "connection",
         "(centre-code lookup): connection refused"},
        // ---- through a proxy ----
        {"the proxy is not there",
         nullptr,
         Via::DeadProxy,
         {},
         "01",
         Call::Query,
         1000,
         QURO_ERR_PROXY_CONNECT,
         QURO_ERR_PROXY_CONNECT,
         QURO_CAUSE_PROXY_UNREACHABLE,
         "proxy",
         "the proxy machine could not be connected"},
        {"HTTP 407",
         nullptr,
         Via::Http,
         {readHead(), sendBytes(http("407 Proxy Authentication Required"))},
         "01",
         Call::Query,
         1000,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_CAUSE_PROXY_CREDENTIALS,
         "proxy",
         "the proxy refused the user name or password (HTTP status 407"},
        {"HTTP 401",
         nullptr,
         Via::Http,
         {readHead(), sendBytes(http("401 Unauthorized"))},
         "01",
         Call::Query,
         1000,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_CAUSE_PROXY_CREDENTIALS,
         "proxy",
         "the proxy refused the user name or password (HTTP status 401"},
        {"HTTP 403",
         nullptr,
         Via::Http,
         {readHead(), sendBytes(http("403 Forbidden"))},
         "01",
         Call::Query,
         1000,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_CAUSE_PROXY_RULES,
         "proxy",
         "the proxy's rules refused the connection (HTTP status 403"},
        {"HTTP 503",
         nullptr,
         Via::Http,
         {readHead(), sendBytes(http("503 Service Unavailable"))},
         "01",
         Call::Query,
         1000,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_CAUSE_PROXY_TARGET,
         "proxy",
         "the proxy could not reach the address (HTTP status 503"},
        {"HTTP answer without a status",
         nullptr,
         Via::Http,
         {readHead(), sendBytes("hello, this is no proxy\r\n\r\n")},
         "01",
         Call::Query,
         1000,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_CAUSE_PROXY_PROTOCOL,
         "proxy",
         "the proxy's answer broke its protocol"},
        {"HTTP proxy that does not answer",
         nullptr,
         Via::Http,
         {readHead(), testsupport::hold()},
         "01",
         Call::Query,
         1000,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_CAUSE_PROXY_SILENT,
         "proxy",
         "the proxy closed the connection or did not answer (no whole answer to the CONNECT "
         "request within 1000 ms"},
        {"SOCKS 5 refuses the user name or password",
         nullptr,
         Via::Socks5,
         {readBytes(4), sendBytes(bytesOf({5, 2})), readBytes(3 + 6 + 6),
          sendBytes(bytesOf({1, 1}))},
         "01",
         Call::Query,
         1000,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_CAUSE_PROXY_CREDENTIALS,
         "proxy",
         "the proxy refused the user name or password"},
        {"SOCKS 5 reply 2", nullptr, Via::Socks5, socks5Reply(2), "01", Call::Query, 1000,
         QURO_ERR_PROXY_DIALOGUE, QURO_ERR_PROXY_DIALOGUE, QURO_CAUSE_PROXY_RULES, "proxy",
         "the proxy's rules refused the connection (SOCKS 5 reply 2"},
        {"SOCKS 5 reply 4", nullptr, Via::Socks5, socks5Reply(4), "01", Call::Query, 1000,
         QURO_ERR_PROXY_DIALOGUE, QURO_ERR_PROXY_DIALOGUE, QURO_CAUSE_PROXY_TARGET, "proxy",
         "the proxy could not reach the address (SOCKS 5 reply 4: host unreachable"},
        {"SOCKS 5 reply 5", nullptr, Via::Socks5, socks5Reply(5), "01", Call::Query, 1000,
         QURO_ERR_PROXY_DIALOGUE, QURO_ERR_PROXY_DIALOGUE, QURO_CAUSE_PROXY_TARGET, "proxy",
         "the proxy could not reach the address (SOCKS 5 reply 5: connection refused"},
        {"SOCKS 5 greeting refused",
         nullptr,
         Via::Socks5,
         {readBytes(4), sendBytes(bytesOf({5, 0xFF}))},
         "01",
         Call::Query,
         1000,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_CAUSE_PROXY_PROTOCOL,
         "proxy",
         "the proxy's answer broke its protocol (its answer to the SOCKS 5 greeting"},
        {"SOCKS 4 reply 91",
         nullptr,
         Via::Socks4,
         {readBytes(9), sendBytes(bytesOf({0, 91, 0, 0, 0, 0, 0, 0}))},
         "01",
         Call::Query,
         1000,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_CAUSE_PROXY_TARGET,
         "proxy",
         "the proxy refused the connection or could not reach the address (SOCKS 4 reply 91"},
        {"SOCKS 4 answer whose first byte is not 0",
         nullptr,
         Via::Socks4,
         {readBytes(9), sendBytes(bytesOf({4, 90, 0, 0, 0, 0, 0, 0}))},
         "01",
         Call::Query,
         1000,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_CAUSE_PROXY_PROTOCOL,
         "proxy",
         "(SOCKS 4 reply 90: granted, but the answer's first byte was not 0"},
        {"SOCKS 5 reply 8", nullptr, Via::Socks5, socks5Reply(8), "01", Call::Query, 1000,
         QURO_ERR_PROXY_DIALOGUE, QURO_ERR_PROXY_DIALOGUE, QURO_CAUSE_PROXY_TYPE, "proxy",
         "the proxy cannot carry the address (SOCKS 5 reply 8: address type not supported"},
        {"HTTP 501",
         nullptr,
         Via::Http,
         {readHead(), sendBytes(http("501 Not Implemented"))},
         "01",
         Call::Query,
         1000,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_CAUSE_PROXY_PROTOCOL,
         "proxy",
         "the proxy does not support CONNECT (HTTP status 501"},
        {"HTTP 511",
         nullptr,
         Via::Http,
         {readHead(), sendBytes(http("511 Network Authentication Required"))},
         "01",
         Call::Query,
         1000,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_CAUSE_PROXY_CREDENTIALS,
         "proxy",
         "the network asks for a sign-in before the proxy can be used (HTTP status 511"},
        {"HTTP 404",
         nullptr,
         Via::Http,
         {readHead(), sendBytes(http("404 Not Found"))},
         "01",
         Call::Query,
         1000,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_CAUSE_PROXY_PROTOCOL,
         "proxy",
         "(HTTP status 404: not an answer to a CONNECT"},
        {"a new customer behind a proxy that refuses the password",
         nullptr,
         Via::Http,
         {readHead(), sendBytes(http("407 Proxy Authentication Required"))},
         nullptr,
         Call::Query,
         1000,
         QURO_ERR_CENTER_CODE,
         QURO_ERR_PROXY_DIALOGUE,
         QURO_CAUSE_PROXY_CREDENTIALS,
         "proxy",
         "the proxy refused the user name or password"},
        {"a proxy type the library does not know",
         nullptr,
         Via::UnknownType,
         {},
         "01",
         Call::Query,
         1000,
         QURO_ERR_PROXY_TYPE,
         QURO_ERR_PROXY_TYPE,
         QURO_CAUSE_PROXY_TYPE,
         "proxy",
         "ProxyInfo.type is 7, no way of connecting the library knows"},
    };
}

// The row's name in the test's name and messages, not its bytes.
void PrintTo(const Cause& c, std::ostream* os) { *os << c.name; }

// googletest makes a new fixture for each row, so each gets its own lab client and directory.
// TearDown closes the library before the members go, and dir_, declared last, goes before lab_.
class CauseTable : public ::testing::TestWithParam<Cause> {
protected:
    void SetUp() override {
        // Skipping or failing here keeps the test body from running. The members are built before
        // SetUp, so the lab client exists even without a lab, and its error is asked for only
        // after this check.
        if (LabClient::controlAddress() == nullptr) GTEST_SKIP() << "no lab (QURO_LAB_CONTROL)";
        ASSERT_TRUE(lab_.ok()) << lab_.error();
    }
    // Called after a skip or a failed assertion too, so also for a row that did not get as far as
    // QURO_InitInstance.
    void TearDown() override { QURO_ExitInstance(); }

    LabClient lab_;
    // The centre-code file 801 and zmqurolog.txt are named without a path. Rows must therefore not
    // share a directory: a file left by one would count as the file found or written by the next.
    testsupport::ScopedWorkDir dir_;
};

ProxyInfo proxyFor(const Cause& c, int scriptedPort) {
    switch (c.via) {
        case Via::Direct:
            return testsupport::noProxy();
        case Via::Http:
            return testsupport::proxyOf(QURO_PROXY_HTTP, scriptedPort, kUser, kPassword);
        case Via::Socks4:
            // No user name is given, which fits the 9 bytes the SOCKS 4 rows read: version,
            // command, port (2), address (4) and the zero that ends an empty user id.
            return testsupport::proxyOf(QURO_PROXY_SOCKS4, scriptedPort);
        case Via::Socks5:
            return testsupport::proxyOf(QURO_PROXY_SOCKS5, scriptedPort, kUser, kPassword);
        case Via::DeadProxy:
            return testsupport::proxyOf(QURO_PROXY_HTTP, testsupport::closedPort());
        case Via::UnknownType:
            return testsupport::proxyOf(7, scriptedPort);
    }
    return testsupport::noProxy();
}

}  // namespace

TEST_P(CauseTable, TheRecordNamesTheCause) {
    const Cause& c = GetParam();
    json scenario = baseScenario();
    // An empty std::function throws when called, and the proxy rows have one.
    if (c.edit) c.edit(scenario);
    ASSERT_TRUE(lab_.load(scenario)) << lab_.error();
    // Made after the load, as its second argument is the port of the loaded scenario's first
    // portal. It is started for the Direct rows too, with an empty script.
    testsupport::ScriptedProxy scripted({c.script}, static_cast<std::uint16_t>(lab_.portals()[0]));
    ASSERT_TRUE(scripted.ok());
    const ProxyInfo proxy = proxyFor(c, scripted.port());
    const PortalAddrs portals = testsupport::loopbackPortals(lab_.portals());
    // Written before the library starts, since finding this file or not decides whether the query
    // goes straight to the gateway list or resolves the code first.
    if (c.fileBefore != nullptr) testsupport::writeFile("801", c.fileBefore);
    ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), 0);

    std::int32_t code;
    if (c.call == Call::Query) {
        SwitchList list;
        std::memset(&list, 0, sizeof(list));
        code = QURO_GetSwitchList("801", 2, &list, c.overTime, 0, 0, 0);
    } else {
        code = QURO_RestoralContext("801");
    }
    EXPECT_EQ(c.code, code);
    auto e = std::make_unique<QuroExplanation>();
    // Asked with the code the call returned, not the one expected, and before any other call of
    // the library, since it is the last call that is explained.
    ASSERT_EQ(0, QURO_ExplainLastCall("zmqurolog.txt", code, e.get()));
    explaintest::expectShownRecord(*e);
    EXPECT_EQ(1, e->found) << e->sentence;
    EXPECT_STREQ(c.call == Call::Query ? "QURO_GetSwitchList" : "QURO_RestoralContext", e->call);
    EXPECT_EQ(code, e->code);
    EXPECT_EQ(c.cause, e->cause) << e->sentence;
    EXPECT_EQ(c.causeClass, e->causeClass) << e->sentence;
    EXPECT_STREQ(c.step, e->step) << e->sentence;
    EXPECT_NE(nullptr, std::strstr(e->sentence, c.sentence)) << e->sentence;
    // The sentence is a line of the text (which gives an attempt's code
    // once, after the attempts).
    std::string line = e->sentence;
    // Takes the code off the end: a sentence closing with " [0x1004 QURO_ERR_PROXY_TYPE]" loses
    // everything from the blank before the bracket. rfind looks for the last one, as the code
    // closes the sentence; without one the sentence is compared whole.
    const std::size_t codeAt = line.rfind(" [0x");
    if (codeAt != std::string::npos) line.resize(codeAt);
    EXPECT_NE(nullptr, std::strstr(e->text, line.c_str())) << e->text;
    // What the explanation says of the file is what happened to it: every
    // row fails, so no code was saved, and the file is as it was.
    const bool said = std::strstr(e->text, "there was no usable centre-code file") != nullptr;
    // A new customer's query that ends with QURO_ERR_CENTER_CODE must say it; the same customer
    // asked with QURO_RestoralContext must not, nor any row that began with a file. Comparing the
    // two truth values catches a sentence too many as well as one missing.
    EXPECT_EQ(c.fileBefore == nullptr && c.call == Call::Query && code == QURO_ERR_CENTER_CODE,
              said)
        << e->text;
    if (c.fileBefore != nullptr) {
        EXPECT_EQ(c.fileBefore, testsupport::readFile("801"));
    } else {
        // A failed resolution must not leave even an empty file behind, as a later query would
        // find it.
        EXPECT_FALSE(testsupport::fileExists("801"));
    }
}

// googletest takes only letters, digits and underscores in such a name and wants each to be
// unique. Other characters become underscores, and the index keeps rows apart that would then look
// alike: the first row becomes 0_portal_refuses_the_connection.
INSTANTIATE_TEST_SUITE_P(Lab, CauseTable, ::testing::ValuesIn(causes()),
                         [](const ::testing::TestParamInfo<Cause>& i) {
                             std::string n;
                             for (const char* p = i.param.name; *p != '\0'; ++p) {
                                 // isalnum is undefined for a negative value other than EOF, which
                                 // a plain char beyond ASCII can become, hence the cast.
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return std::to_string(i.index) + "_" + n;
                         });
