// The query road end to end: the five exported calls of the shipped library
// against a quro-lab scenario (in the Windows build, the DLL under Wine
// against the Linux lab). Each case checks the result code, the caller's
// record, the centre-code file and the key log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/clock.h"
#include "support/closed_port.h"
#include "support/lab_client.h"
#include "support/records.h"
#include "log/messages.h"
#include "support/proxy_lines.h"
#include "support/scripted_peer.h"
#include "support/scripted_proxy.h"
#include "support/workdir.h"
#include "zmquro.h"

namespace {

using nlohmann::json;
using testsupport::countLines;
using testsupport::fileExists;
using testsupport::hasLine;
using testsupport::LabClient;
using testsupport::logMessages;
using testsupport::readFile;
using testsupport::ScopedWorkDir;
using testsupport::writeFile;
using Target = LabClient::Target;

// One portal and three gateways. Centre 01 lists the three gateways with a
// load strategy that orders them 1, 2, 0; the lookup for type 6 walks the
// gateways in the order 0, 1, 2, and for type 8 only gateway 2.
json baseScenario() {
    return json::parse(R"({
      "portals": [{
        "centers": {
          "01": {
            "gateways": [
              {"gateway": 0, "aux": "sh-a:1", "value": 1, "load": 120, "key": 1.5},
              {"gateway": 1, "aux": "sh-b:2", "value": 1, "load": 40, "key": 2.0},
              {"gateway": 2, "aux": "sh-c:3", "value": 1, "load": 300, "key": 1.0}
            ],
            "strategy": [[100, 0.2], [500, 0.6]]
          },
          "02": {"gateways": [{"gateway": 2, "load": 5}]},
          "09": {"refuse": {"code": "-1001", "text": "centre disabled"}},
          "08": {"refuse": {"code": "-5", "text": "no such centre"}},
          "00": {"gateways": [], "count": 0}
        },
        "lookup": {
          "6": {"gateways": [{"gateway": 0, "load": 10}, {"gateway": 1, "load": 20},
                             {"gateway": 2, "load": 30}]},
          "8": {"gateways": [{"gateway": 2, "load": 10}]}
        }
      }],
      "gateways": [
        {"customers": {"*": {"centerCode": "01"}}},
        {"customers": {"*": {"centerCode": "01"}}},
        {"customers": {"*": {"centerCode": "01"}}}
      ]
    })");
}

class Query : public ::testing::Test {
protected:
    void SetUp() override {
        if (LabClient::controlAddress() == nullptr) GTEST_SKIP() << "no lab (QURO_LAB_CONTROL)";
        ASSERT_TRUE(lab_.ok()) << lab_.error();
    }
    void TearDown() override { QURO_ExitInstance(); }

    // Loads the scenario and starts the library on its portals, directly or
    // through `proxy`.
    void start(const json& scenario, const ProxyInfo* proxy = nullptr) {
        ASSERT_TRUE(lab_.load(scenario)) << lab_.error();
        PortalAddrs portals;
        std::memset(&portals, 0, sizeof(portals));
        for (int port : lab_.portals()) {
            std::strcpy(portals.entry[portals.number].addr, "127.0.0.1");
            portals.entry[portals.number].port = port;
            ++portals.number;
        }
        const ProxyInfo direct = testsupport::noProxy();
        ASSERT_EQ(QURO_InitInstance(proxy != nullptr ? proxy : &direct, &portals, 'A', 1), 0);
    }

    std::string gateway(int i) const { return "127.0.0.1:" + std::to_string(lab_.gateways()[i]); }
    std::string portal(int i) const { return "127.0.0.1:" + std::to_string(lab_.portals()[i]); }

    // The record as "addr:port" texts, count first.
    static std::vector<std::string> entries(const SwitchList& s) {
        std::vector<std::string> out;
        for (int i = 0; i < s.number && i < QURO_MAX_ADDRS; ++i) {
            out.push_back(std::string(s.entry[i].addr) + ":" + std::to_string(s.entry[i].port));
        }
        return out;
    }

    std::vector<std::string> received(Target t, int i) {
        std::vector<std::string> got;
        EXPECT_TRUE(lab_.received(t, i, &got)) << lab_.error();
        return got;
    }

    LabClient lab_;
    ScopedWorkDir dir_;
};

// ---- scenarios that share one shape --------------------------------------

struct Scenario {
    const char* name;
    std::function<void(json&)> edit;  // changes to the base scenario
    const char* fileBefore;           // centre-code file content, or null for none
    std::int32_t SwitchType;
    std::int32_t IPType;
    std::int32_t QryType;
    std::int32_t code;
    std::vector<int> gateways;  // expected record: lab gateway indices, in order
    const char* fileAfter;      // expected file content, or null for no file
    std::vector<std::string> logPrefixes;
};

class QueryScenario : public Query, public ::testing::WithParamInterface<Scenario> {};

TEST_P(QueryScenario, GivesItsCodeRecordFileAndLog) {
    const Scenario& sc = GetParam();
    json scenario = baseScenario();
    if (sc.edit) sc.edit(scenario);
    if (sc.fileBefore != nullptr) writeFile("801", sc.fileBefore);
    start(scenario);

    SwitchList rec;
    std::memset(&rec, 0x33, sizeof(rec));
    rec.number = 0;
    EXPECT_EQ(QURO_GetSwitchList("801", sc.SwitchType, &rec, 1000, 0, sc.IPType, sc.QryType),
              sc.code);
    std::vector<std::string> want;
    for (int g : sc.gateways) want.push_back(gateway(g));
    EXPECT_EQ(entries(rec), want);
    // Entries past the count keep what the caller left there.
    EXPECT_EQ(static_cast<unsigned char>(rec.entry[15].addr[0]), 0x33);
    if (sc.fileAfter == nullptr) {
        EXPECT_FALSE(fileExists("801"));
    } else {
        EXPECT_EQ(readFile("801"), sc.fileAfter);
    }
    std::vector<std::string> lines = logMessages();
    for (const std::string& p : sc.logPrefixes) EXPECT_TRUE(hasLine(lines, p)) << p;
    if (want.empty()) return;
    // The delivered entries, each with the IPType as the caller gave it.
    std::vector<std::string> delivered = {"query switch list from portal ! switch number: " +
                                          std::to_string(want.size())};
    for (std::size_t i = 0; i < want.size(); ++i) {
        delivered.push_back("... ... switch" + std::to_string(i) + ": " + want[i] + ", " +
                            std::to_string(sc.IPType));
    }
    const auto at = std::find(lines.begin(), lines.end(), delivered[0]);
    ASSERT_NE(at, lines.end()) << delivered[0];
    ASSERT_GE(lines.end() - at, static_cast<long>(delivered.size()));
    EXPECT_EQ(std::vector<std::string>(at, at + static_cast<long>(delivered.size())), delivered);
}

const Scenario kScenarios[] = {
    {"WithFile",
     nullptr,
     "01",
     2,
     0,
     0,
     0,
     {1, 2, 0},
     "01",
     {"get system center code from local .. ... success! SystemCenterCode: 01",
      "query switch list from portal ! switch number: 3", "... ... switch0: 127.0.0.1:"}},
    {"WithoutFileResolvesAndWritesTheFile",
     nullptr,
     nullptr,
     2,
     0,
     0,
     0,
     {1, 2, 0},
     "01",
     {zmq::logText(zmq::LogId::CodeFileMissing),
      "query switch ( use for query system center code ) request : R|9000|801|",
      "query system center code .. ... success! SystemCenterCode: 01"}},
    // A gateway's code that ends its answer's line with CR LF: the line
    // end is no part of the code, as in the file.
    {"GatewayCodeLosesItsLineEnd",
     [](json& s) {
         for (auto& g : s["gateways"]) g["customers"]["*"] = json{{"centerCode", "01\r\n"}};
     },
     nullptr,
     2,
     0,
     0,
     0,
     {1, 2, 0},
     "01",
     {"query system center code .. ... success! SystemCenterCode: 01"}},
    {"FreshResolutionRewritesAStaleFile",
     nullptr,
     "02",
     2,
     0,
     1,
     0,
     {1, 2, 0},
     "01",
     {"input Arg:QryType...1", zmq::logText(zmq::LogId::CodeFileMissing)}},
    {"StaleCodeWithNoGatewaysIsResolvedAgain",
     nullptr,
     "00",
     2,
     0,
     0,
     0,
     {1, 2, 0},
     "01",
     {zmq::logText(zmq::LogId::RestoralBegin), zmq::logText(zmq::LogId::RestoralEnd)}},
    {"EmptyFileSendsAnEmptyCode",
     [](json& j) { j["portals"][0]["centers"][""] = j["portals"][0]["centers"]["02"]; },
     "",
     2,
     0,
     0,
     0,
     {2},
     "",
     {"get system center code from local .. ... success! SystemCenterCode: "}},
    {"CentreDisabled",
     [](json& j) {
         j["gateways"][0]["customers"]["*"]["centerCode"] = "09";
         j["gateways"][1]["customers"]["*"]["centerCode"] = "09";
         j["gateways"][2]["customers"]["*"]["centerCode"] = "09";
     },
     "09",
     2,
     0,
     0,
     QURO_ERR_CENTER_DISABLED,
     {},
     "09",
     {"parse answer ... fail, 4114"}},
    {"PortalRefuses",
     [](json& j) {
         for (auto& g : j["gateways"]) g["customers"]["*"]["centerCode"] = "08";
     },
     "08",
     2,
     0,
     0,
     QURO_ERR_PORTAL_REFUSED,
     {},
     "08",
     {"parse answer ... fail, 4113"}},
    {"AcceptedButNoGateways",
     [](json& j) {
         for (auto& g : j["gateways"]) g["customers"]["*"]["centerCode"] = "00";
     },
     "00",
     2,
     0,
     0,
     QURO_ERR_NO_GATEWAYS,
     {},
     "00",
     {zmq::logText(zmq::LogId::RestoralBegin)}},
    {"AcceptedButNoEntryHasAnAddress",
     [](json& j) {
         j["portals"][0]["centers"]["01"] =
             json{{"gateways", ",,,,,:900,x:1,0#40#0,0,"}, {"count", 2}};
     },
     "01",
     2,
     0,
     0,
     QURO_ERR_NO_GATEWAYS,
     {},
     "01",
     {zmq::logText(zmq::LogId::RestoralBegin)}},
    {"LookupDeliversNoGateway",
     [](json& j) {
         j["portals"][0]["lookup"]["6"] = json::parse(R"({"gateways": [], "count": 0})");
     },
     nullptr,
     2,
     0,
     0,
     QURO_ERR_CENTER_CODE,
     {},
     nullptr,
     {zmq::logText(zmq::LogId::LookupNoGateway), "query system center code .. ... fail: 4117"}},
    {"AllGatewaysAnswerN",
     [](json& j) {
         for (auto& g : j["gateways"])
             g["customers"]["*"] =
                 json::parse(R"({"centerError": {"code": "-3", "text": "no centre"}})");
     },
     nullptr,
     2,
     0,
     0,
     QURO_ERR_CENTER_CODE,
     {},
     nullptr,
     {"query system center code .. ... fail: 4116"}},
    {"WalkSkipsUnreachableAndRefusingGateways",
     [](json& j) {
         j["gateways"][0]["fault"] = json{{"listen", "refuse"}};
         j["gateways"][1]["customers"]["*"] = json{{"login", "refuse"}};
         j["gateways"][2]["customers"]["*"] = json{{"centerCode", "02"}};
     },
     nullptr,
     2,
     0,
     0,
     0,
     {2},
     "02",
     {"connect switch ... ... fail 4110"}},
    {"Type8LooksUpThroughType8Gateways",
     [](json& j) {
         j["gateways"][2]["customers"]["*"] = json{{"centerCode", "02"}};
     },
     nullptr,
     8,
     0,
     0,
     0,
     {2},
     "02",
     {"query switch ( use for query system center code ) request : "}},
    {"IPTypeFiveAndQryTypeTwo",
     nullptr,
     "01",
     2,
     5,
     2,
     0,
     {1, 2, 0},
     "01",
     {"input Arg:IPType...5", "input Arg:QryType...0", "... ... switch0: 127.0.0.1:"}},
};

INSTANTIATE_TEST_SUITE_P(Table, QueryScenario, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& i) {
                             return std::string(i.param.name);
                         });

// ---- cases of their own ------------------------------------------------------

TEST_F(Query, Type8QueryAsksForType8Gateways) {
    json s = baseScenario();
    s["portals"][0]["centers"]["01"] = json::parse(R"({"gateways": [{"gateway": 2, "load": 1}]})");
    s["gateways"][2]["customers"]["*"] = json{{"centerCode", "01"}};
    start(s);
    SwitchList rec{};
    ASSERT_EQ(QURO_GetSwitchList("801", 8, &rec, 1000, 0, 0, 0), 0);
    EXPECT_EQ(entries(rec), std::vector<std::string>{gateway(2)});
    std::vector<std::string> got = received(Target::Portal, 0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "R|9000|801|" + portal(0) + "|0|8||A||0|");
    EXPECT_EQ(got[1], "R|9000|801|" + portal(0) + "|0|8|01|A||0|");
    EXPECT_TRUE(received(Target::Gateway, 0).empty());
}

// A type-8 query whose first attempt delivers nothing (centre 00 lists no
// gateway) resolves the code again through the type-8 lookup, which names
// gateway 2 alone; its code 02 lists gateway 2.
TEST_F(Query, Type8QueryResolvesAgainThroughType8Gateways) {
    json s = baseScenario();
    s["gateways"][2]["customers"]["*"] = json{{"centerCode", "02"}};
    start(s);
    writeFile("801", "00");
    SwitchList rec{};
    ASSERT_EQ(QURO_GetSwitchList("801", 8, &rec, 1000, 0, 0, 0), 0);
    EXPECT_EQ(entries(rec), std::vector<std::string>{gateway(2)});
    EXPECT_EQ(readFile("801"), "02");
    EXPECT_EQ(received(Target::Portal, 0),
              (std::vector<std::string>{"R|9000|801|" + portal(0) + "|0|8|00|A||0|",
                                        "R|9000|801|" + portal(0) + "|0|8||A||0|",
                                        "R|9000|801|" + portal(0) + "|0|8|02|A||0|"}));
    EXPECT_TRUE(received(Target::Gateway, 0).empty());
    EXPECT_TRUE(received(Target::Gateway, 1).empty());
}

TEST_F(Query, PortalRequestsByteForByte) {
    start(baseScenario());
    SwitchList rec{};
    ASSERT_EQ(QURO_GetSwitchList("801", 2, &rec, 1000, 0, 0, 0), 0);
    // The lookup (empty centre code, type 6), then the query for centre 01.
    EXPECT_EQ(received(Target::Portal, 0),
              (std::vector<std::string>{"R|9000|801|" + portal(0) + "|0|6||A||0|",
                                        "R|9000|801|" + portal(0) + "|0|2|01|A||0|"}));
}

TEST_F(Query, GatewayRequestsByteForByte) {
    start(baseScenario());
    ASSERT_EQ(QURO_RestoralContext("801"), 0);
    EXPECT_EQ(readFile("801"), "01");
    EXPECT_EQ(received(Target::Portal, 0),
              std::vector<std::string>{"R|9000|801|" + portal(0) + "|0|6||A||0|"});
    EXPECT_EQ(received(Target::Gateway, 0),
              (std::vector<std::string>{"R|5001||5001||P_zmquro|801||127.0.0.1|||2|||",
                                        "R|||5129||P_zmquro|801||1||"}));
    EXPECT_TRUE(received(Target::Gateway, 1).empty());
    std::vector<std::string> lines = logMessages();
    EXPECT_TRUE(hasLine(lines, zmq::logText(zmq::LogId::ApiRestoralBegin)));
    EXPECT_TRUE(hasLine(lines, "QURO_RestoralContext() ... ... finish"));
}

// A centre code that would carry a line end and a terminal escape into the
// file and into every later gateway-list request counts as no code from
// that gateway: the walk goes on to the next one, whose code is saved and
// sent.
// An IPType other than 0 or 1 is sent as 0 in field 9 of the gateway-list
// request; the delivered entries' lines show it as the caller gave it.
TEST_F(Query, IPTypeOtherThanZeroOrOneIsSentAsZero) {
    start(baseScenario());
    writeFile("801", "01");
    for (const std::int32_t IPType : {2, 5, -1, 2147483647}) {
        SCOPED_TRACE(IPType);
        ASSERT_TRUE(lab_.clear()) << lab_.error();
        SwitchList rec{};
        ASSERT_EQ(QURO_GetSwitchList("801", 2, &rec, 1000, 0, IPType, 0), 0);
        EXPECT_EQ(received(Target::Portal, 0),
                  std::vector<std::string>{"R|9000|801|" + portal(0) + "|0|2|01|A||0|"});
        EXPECT_TRUE(hasLine(logMessages(),
                            "... ... switch0: " + gateway(1) + ", " + std::to_string(IPType)));
    }
}

// A gateway's refusal of the centre code is logged with its code and at
// most 255 characters of its text.
TEST_F(Query, CodeRefusalTextIsCutAt255Characters) {
    json s = baseScenario();
    const std::string text(300, 'n');
    for (auto& g : s["gateways"]) {
        g["customers"]["*"] = json{{"centerAnswer", "A|5129|801|N|-3|" + text + "|"}};
    }
    start(s);
    EXPECT_EQ(QURO_RestoralContext("801"), QURO_ERR_NO_CENTER_CODE);
    EXPECT_EQ(countLines(logMessages(), "query sys centerCode to switch ( " + gateway(2) + " -3-" +
                                            text.substr(0, 255) + " ) ... fail"),
              1);
}

TEST_F(Query, WalkSkipsAGatewayWhoseCodeIsUnusable) {
    json s = baseScenario();
    s["gateways"][0]["customers"]["*"] = json{{"centerCode", "01\r\u001b[2J"}};
    s["gateways"][1]["customers"]["*"] = json{{"centerCode", "02"}};
    start(s);
    ASSERT_EQ(QURO_RestoralContext("801"), 0);
    EXPECT_EQ(readFile("801"), "02");
    EXPECT_EQ(received(Target::Gateway, 0).size(), 2u);  // login and centre code
    EXPECT_EQ(received(Target::Gateway, 1).size(), 2u);
    const std::vector<std::string> lines = logMessages();
    EXPECT_EQ(countLines(lines, "query sys centerCode to switch ( " + gateway(0) +
                                    " ) answer holds no usable code"),
              1);
    // All gateways' codes unusable: the last one's failure is the result.
    for (auto& g : s["gateways"]) g["customers"]["*"] = json{{"centerCode", "0\u007f1"}};
    QURO_ExitInstance();
    start(s);
    EXPECT_EQ(QURO_RestoralContext("801"), QURO_ERR_NO_CENTER_CODE);
    EXPECT_EQ(readFile("801"), "02");  // the file keeps the last good code
}

// A portal list of both families: a dead IPv4 portal and the lab's portal
// on ::1. Each portal is connected with a socket of its own family, so the
// IPv6 one is reached whichever the speed probe put first (a list's family
// once came from its first portal: the IPv4 socket could not reach ::1).
TEST_F(Query, MixedPortalListReachesTheIPv6Portal) {
    json s = baseScenario();
    s["portals"][0]["address"] = "::1";
    if (!lab_.load(s)) GTEST_SKIP() << "no IPv6 loopback for the lab: " << lab_.error();
    PortalAddrs portals;
    std::memset(&portals, 0, sizeof(portals));
    portals.number = 2;
    std::strcpy(portals.entry[0].addr, "127.0.0.1");
    portals.entry[0].port = testsupport::closedPort();
    std::strcpy(portals.entry[1].addr, "::1");
    portals.entry[1].port = lab_.portals()[0];
    ProxyInfo proxy;
    std::memset(&proxy, 0, sizeof(proxy));
    ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), 0);
    writeFile("801", "01");
    SwitchList rec{};
    ASSERT_EQ(QURO_GetSwitchList("801", 2, &rec, 1000, 0, 0, 0), 0);
    EXPECT_EQ(entries(rec), (std::vector<std::string>{gateway(1), gateway(2), gateway(0)}));
    EXPECT_EQ(received(Target::Portal, 0).size(), 1u);
    // The whole line: no direct IPv4 connection was made, so the portal
    // connections' figure is 1, and the address is an IPv6 literal: 1.
    const std::vector<std::string> lines = logMessages();
    const std::string v6Attempt =
        "connect_normal::IP=::1:" + std::to_string(lab_.portals()[0]) + ", 1, 1";
    EXPECT_NE(std::find(lines.begin(), lines.end(), v6Attempt), lines.end()) << v6Attempt;
}

TEST_F(Query, NoPortalReachableRunsNoSecondPortalQuery) {
    json s = baseScenario();
    s["portals"][0]["fault"] = json{{"listen", "refuse"}};
    writeFile("801", "01");
    start(s);
    SwitchList rec{};
    EXPECT_EQ(QURO_GetSwitchList("801", 2, &rec, 1000, 0, 0, 0), QURO_ERR_CONNECT);
    EXPECT_EQ(rec.number, 0);
    std::vector<std::string> lines = logMessages();
    EXPECT_EQ(countLines(lines, zmq::logText(zmq::LogId::QueryBegin)), 1);
    EXPECT_EQ(countLines(lines, zmq::logText(zmq::LogId::PortalConnectFail)),
              2);  // the query, then the lookup
}

TEST_F(Query, NullRecordAndRefusedCustomerNumbers) {
    start(baseScenario());
    EXPECT_EQ(QURO_GetSwitchList("801", 2, nullptr, 1000, 0, 0, 0), QURO_ERR_NULL_SWITCHLIST);
    std::vector<std::string> lines = logMessages();
    EXPECT_TRUE(hasLine(lines, zmq::logText(zmq::LogId::ArgNullSwitchList)));
    EXPECT_EQ(countLines(lines, "restoral system center code"), 0);

    // The library's own file names lie in the working directory, as they
    // do for a terminal started from its own folder; the run log is there
    // too. No refused number may create, read into a request, truncate or
    // touch any of them.
    testsupport::writeLibraryDecoys();
    writeFile("801", "01");
    const auto before = testsupport::directorySnapshot();
    ASSERT_EQ(before.count("zmqurolog.txt"), 1u);
    const std::string refused[] = {"",
                                   "..",
                                   "a/b",
                                   "CON",
                                   "con",
                                   "a|b",
                                   "libzmquro.so",
                                   "MORVEncode64.so",
                                   "zmquro.dll",
                                   "MORVEncode64.dll",
                                   "ZMQURO.DLL",
                                   "zmqurolog.txt",
                                   "801.",
                                   ".801",
                                   "801 ",
                                   " 801",
                                   "8 01",
                                   "CONIN$",
                                   "801$",
                                   "\xb2\xe9\xd1\xaf",
                                   "801\xa0",
                                   "801\r\n",
                                   std::string(64, '8')};
    for (const std::string& bad : refused) {
        SCOPED_TRACE(bad);
        SwitchList rec;
        std::memset(&rec, 0x44, sizeof(rec));
        EXPECT_EQ(QURO_GetSwitchList(bad.c_str(), 2, &rec, 1000, 0, 0, 0),
                  QURO_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(rec.number, 0x44444444);
        EXPECT_EQ(QURO_GetSwitchList(bad.c_str(), 2, &rec, 1000, 0, 0, 1),
                  QURO_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(QURO_RestoralContext(bad.c_str()), QURO_ERR_INVALID_ARGUMENT);
    }
    SwitchList rec{};
    EXPECT_EQ(QURO_GetSwitchList(nullptr, 2, &rec, 1000, 0, 0, 0), QURO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(QURO_RestoralContext(nullptr), QURO_ERR_INVALID_ARGUMENT);
    // Not a byte of any file changed, the log included: a refusal writes
    // no line.
    EXPECT_EQ(testsupport::directorySnapshot(), before);
    EXPECT_TRUE(received(Target::Portal, 0).empty());
    EXPECT_TRUE(received(Target::Gateway, 0).empty());
}

TEST_F(Query, SixteenAndTwentyGateways) {
    for (int n : {16, 20}) {
        SCOPED_TRACE(n);
        json s = baseScenario();
        json list = json::array();
        for (int i = 0; i < n; ++i) {
            list.push_back(
                json{{"address", "127.0.0.1:" + std::to_string(20000 + i)}, {"load", 100 - i}});
        }
        s["portals"][0]["centers"]["01"] = json{{"gateways", list}};
        writeFile("801", "01");
        start(s);
        SwitchList rec{};
        ASSERT_EQ(QURO_GetSwitchList("801", 2, &rec, 1000, 0, 0, 0), 0);
        ASSERT_EQ(rec.number, 16);
        // Least loaded first: the last gateways of the answer lead.
        EXPECT_EQ(entries(rec)[0], "127.0.0.1:" + std::to_string(20000 + n - 1));
        EXPECT_EQ(countLines(logMessages(), "... ... switch"), 16);
        QURO_ExitInstance();
    }
}

// Entries of the portal's list without a usable address (an empty host
// token, ":900", a control byte) are skipped and the rest delivered, with no
// re-resolution; the count bounds the entries examined, and a count above
// the list adds nothing.
TEST_F(Query, GatewayListEntriesWithoutAnAddressAreSkipped) {
    // One entry of five tokens, and entries joined into a list.
    const auto entry = [](const std::string& host, int load = 40) {
        return host + ",x:1,0#" + std::to_string(load) + "#0,0,";
    };
    const auto list = [](std::initializer_list<std::string> entries) {
        std::string out;
        for (const std::string& e : entries) out += (out.empty() ? "" : ",") + e;
        return out;
    };
    const std::string empty = ",,,,";  // five empty tokens
    struct Case {
        const char* name;
        std::string list;
        int count;
        std::vector<int> gateways;  // lab gateway indices, in order
    } cases[] = {
        {"empty middle entry", list({entry("{gw:1}"), empty, entry("{gw:2}", 300)}), 3, {1, 2}},
        {"empty first entry", list({empty, entry("{gw:0}")}), 2, {0}},
        {"host without address", list({entry(":900"), entry("{gw:2}")}), 2, {2}},
        {"control bytes",
         list({entry("10.0.0.1\x07:900"), entry(std::string("10.0.0.\x7f") + "1:900"),
               entry("{gw:1}")}),
         3,
         {1}},
        {"count above the list", list({entry("{gw:0}"), empty, entry("{gw:1}", 300)}), 9, {0, 1}},
        {"count stops before the last", list({empty, entry("{gw:0}"), entry("{gw:1}")}), 2, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json s = baseScenario();
        s["portals"][0]["centers"]["01"] = json{{"gateways", c.list}, {"count", c.count}};
        writeFile("801", "01");
        start(s);
        const int restorals = countLines(logMessages(), zmq::logText(zmq::LogId::RestoralBegin));
        SwitchList rec{};
        EXPECT_EQ(QURO_GetSwitchList("801", 2, &rec, 1000, 0, 0, 0), 0);
        std::vector<std::string> want;
        for (int g : c.gateways) want.push_back(gateway(g));
        EXPECT_EQ(entries(rec), want);
        EXPECT_EQ(countLines(logMessages(), zmq::logText(zmq::LogId::RestoralBegin)), restorals);
        EXPECT_EQ(received(Target::Portal, 0).size(), 1u);
        QURO_ExitInstance();
    }
}

struct FaultCase {
    const char* name;
    const char* fault;  // the portal's fault, as JSON
    std::int32_t code;
};

class QueryFault : public Query, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(QueryFault, PortalFaultGivesItsCode) {
    json s = baseScenario();
    s["portals"][0]["fault"] = json::parse(GetParam().fault);
    writeFile("801", "01");
    start(s);
    SwitchList rec{};
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(QURO_GetSwitchList("801", 2, &rec, 1000, 0, 0, 0), GetParam().code);
    auto ms = testsupport::msSince(t0);
    EXPECT_LT(ms, 8000);  // two attempts at most, each bounded by 1-second time-outs
}

INSTANTIATE_TEST_SUITE_P(
    Table, QueryFault,
    ::testing::Values(
        FaultCase{"SplitAnswer", R"({"splitPieces": 5, "splitPauseMs": 20})", 0},
        FaultCase{"OneBytePieces", R"({"splitPieces": 64})", 0},
        // Four pieces 600 ms apart: 1.8 s in all, each piece inside the
        // receive time-out of 1 s, the whole inside the answer's 4 s.
        FaultCase{"SlowHonestAnswer", R"({"splitPieces": 4, "splitPauseMs": 600})", 0},
        FaultCase{"StalledPortal", R"({"delayAnswerMs": 2500})", QURO_ERR_REQ_RECV},
        FaultCase{"CloseMidAnswer", R"({"close": "midAnswer"})", QURO_ERR_REQ_RECV},
        FaultCase{"OversizeAnswer", R"({"answerFrame": "oversize"})", QURO_ERR_ANSWER_TOO_LONG},
        FaultCase{"TamperedAnswer", R"({"answerFrame": "tamper"})", QURO_ERR_REQ_DECODE},
        FaultCase{"GarbageAnswer", R"({"answerFrame": "garbage"})", QURO_ERR_REQ_DECODE},
        FaultCase{"WrongInitialKey", R"({"wrongKey": true})", QURO_ERR_KX_DECODE}),
    [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

TEST_F(Query, RestoralKeepsTheLastTimeOutAcrossARestart) {
    json s = baseScenario();
    writeFile("801", "01");
    start(s);
    SwitchList rec{};
    ASSERT_EQ(QURO_GetSwitchList("801", 2, &rec, 1000, 0, 0, 0), 0);
    QURO_ExitInstance();
    ASSERT_TRUE(lab_.fault(Target::Portal, 0, json{{"delayAnswerMs", 5000}})) << lab_.error();
    PortalAddrs portals{};
    portals.number = 1;
    std::strcpy(portals.entry[0].addr, "127.0.0.1");
    portals.entry[0].port = lab_.portals()[0];
    ProxyInfo proxy{};
    ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), 0);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(QURO_RestoralContext("801"), QURO_ERR_REQ_RECV);
    auto ms = testsupport::msSince(t0);
    // 1000 ms from the last query, not the 3000 ms a fresh library uses
    // (which cannot end before 3000 ms, however idle the host).
    EXPECT_LT(ms, 2900);
    EXPECT_GE(ms, 900);
}

TEST_F(Query, FileThatCannotBeWrittenIsLogged) {
    // A directory of the customer's name: the resolution succeeds, the file
    // cannot be written, and the query reports it cannot read the code.
    std::filesystem::create_directory("801");
    start(baseScenario());
    SwitchList rec{};
    EXPECT_EQ(QURO_GetSwitchList("801", 2, &rec, 1000, 0, 0, 0), QURO_ERR_CENTER_CODE);
    EXPECT_TRUE(hasLine(logMessages(), "write system center code file ( 801 ) ... fail"));
}

// ---- what a program can tell after 0x100F -----------------------------------

// A customer's first query reports every failed resolution of the centre
// code as 0x100F; QURO_RestoralContext, asked next, returns the cause's own
// code, which is how a program tells "account locked" from "network down"
// (docs/operating.md). A code that was resolved but could not be saved
// gives 0x100F and then 0: the working directory is the cause, and the
// next query fails the same way.
enum class Through { Direct, DeadProxy, RefusingProxy };

struct FailedResolution {
    const char* name;
    std::function<void(json&)> edit;  // changes to the base scenario
    Through through;
    bool fileBlocked;  // a directory stands where the centre-code file goes
    std::int32_t restoral;
};

class ResolutionFailure : public Query, public ::testing::WithParamInterface<FailedResolution> {};

TEST_P(ResolutionFailure, QueryGivesCenterCodeAndRestoralTheCause) {
    const FailedResolution& c = GetParam();
    json s = baseScenario();
    if (c.edit) c.edit(s);
    testsupport::ScriptedProxy refusing(
        {{testsupport::readHead(), testsupport::sendBytes("HTTP/1.0 403 Forbidden\r\n\r\n")}}, 0);
    ASSERT_TRUE(refusing.ok());
    const ProxyInfo proxy =
        c.through == Through::Direct
            ? testsupport::noProxy()
            : testsupport::proxyOf(QURO_PROXY_HTTP, c.through == Through::DeadProxy
                                                        ? testsupport::closedPort()
                                                        : refusing.port());
    if (c.fileBlocked) std::filesystem::create_directory("801");
    start(s, &proxy);
    for (int query = 0; query < 2; ++query) {
        SCOPED_TRACE(query);
        SwitchList rec;
        std::memset(&rec, 0x33, sizeof(rec));
        EXPECT_EQ(QURO_GetSwitchList("801", 2, &rec, 1000, 0, 0, 0), QURO_ERR_CENTER_CODE);
        EXPECT_EQ(rec.number, 0);
        EXPECT_EQ(QURO_RestoralContext("801"), c.restoral);
        EXPECT_FALSE(std::filesystem::is_regular_file("801"));
    }
}

const FailedResolution kFailedResolutions[] = {
    {"LoginRefused",
     [](json& j) {
         for (auto& g : j["gateways"]) g["customers"]["*"] = json{{"login", "refuse"}};
     },
     Through::Direct, false, QURO_ERR_LOGIN_REFUSED},
    {"NoCentreForTheCustomer",
     [](json& j) {
         for (auto& g : j["gateways"])
             g["customers"]["*"] =
                 json::parse(R"({"centerError": {"code": "-3", "text": "no centre"}})");
     },
     Through::Direct, false, QURO_ERR_NO_CENTER_CODE},
    {"LookupListsNoGateway",
     [](json& j) {
         j["portals"][0]["lookup"]["6"] = json::parse(R"({"gateways": [], "count": 0})");
     },
     Through::Direct, false, QURO_ERR_NO_LOOKUP_GATEWAY},
    {"PortalDown",
     [](json& j) {
         j["portals"][0]["fault"] = json{{"listen", "refuse"}};
     },
     Through::Direct, false, QURO_ERR_CONNECT},
    // The same code when the portal answered and the gateways it listed
    // for the lookup cannot be connected.
    {"LookupGatewaysDown",
     [](json& j) {
         for (auto& g : j["gateways"]) g["fault"] = json{{"listen", "refuse"}};
     },
     Through::Direct, false, QURO_ERR_CONNECT},
    {"LookupGatewaysKeyMismatch",
     [](json& j) {
         for (auto& g : j["gateways"]) g["fault"] = json{{"wrongKey", true}};
     },
     Through::Direct, false, QURO_ERR_KX_DECODE},
    {"PortalRefusesTheLookup",
     [](json& j) {
         j["portals"][0]["lookup"]["6"] =
             json::parse(R"({"refuse": {"code": "-2", "text": "no lookup"}})");
     },
     Through::Direct, false, QURO_ERR_PORTAL_REFUSED},
    {"PortalRefusesTheLookupAsDisabled",
     [](json& j) {
         j["portals"][0]["lookup"]["6"] =
             json::parse(R"({"refuse": {"code": "-1001", "text": "centre disabled"}})");
     },
     Through::Direct, false, QURO_ERR_CENTER_DISABLED},
    {"ProxyDown", nullptr, Through::DeadProxy, false, QURO_ERR_PROXY_CONNECT},
    {"ProxyRefuses", nullptr, Through::RefusingProxy, false, QURO_ERR_PROXY_DIALOGUE},
    {"FileCannotBeWritten", nullptr, Through::Direct, true, QURO_OK},
};

INSTANTIATE_TEST_SUITE_P(Table, ResolutionFailure, ::testing::ValuesIn(kFailedResolutions),
                         [](const ::testing::TestParamInfo<FailedResolution>& i) {
                             return std::string(i.param.name);
                         });

// ---- the entry walk through an HTTP proxy ------------------------------------

// What the scripted HTTP proxy answers for one target, by name: "A" is a
// portal entry that only the proxy knows (10.0.0.1:9000, listed before the
// lab's portal), "portal" the lab's portal, "gatewayN" the lab's gateways.
// Any target not named is granted. A delay lets the speed probe put A
// first.
struct ProxyAnswer {
    std::string target;
    int status;  // 200, 407 or 401
    int delayMs = 0;
};

struct ProxyWalk {
    const char* name;
    bool entryA;  // A stands before the lab's portal
    std::vector<ProxyAnswer> answers;
    const char* fileBefore;  // centre-code file content, or null for none
    std::int32_t code;
    std::vector<int> gateways;  // the record: lab gateway indices, in order
    // The credentials that the call's last request to a target carried:
    // "caller" or "empty" (the encoding of ":").
    std::vector<std::pair<std::string, std::string>> credentialsSent;
    // Every line about the proxy in the call, when checked ({P} for the
    // proxy, {A} and {portal} for the targets).
    std::vector<std::string> proxyLog;
};

void PrintTo(const ProxyWalk& w, std::ostream* os) { *os << w.name; }

const char kCaller64[] = "Basic dHJhZGVyOnMzY3JldA==";  // trader:s3cret
const char kEmpty64[] = "Basic Og==";

class QueryThroughProxy : public Query, public ::testing::WithParamInterface<ProxyWalk> {
protected:
    // "A", "portal" and "gatewayN" as the targets the requests name.
    std::string targetOf(const std::string& name) const {
        if (name == "A") return "10.0.0.1:9000";
        if (name == "portal") return portal(0);
        return gateway(std::stoi(name.substr(7)));
    }
    std::string nameOf(const std::string& target) const {
        for (std::string n : {"A", "portal", "gateway0", "gateway1", "gateway2"}) {
            if (targetOf(n) == target) return n;
        }
        return target;
    }
    std::string expandLine(std::string l, int proxyPort) const {
        for (const auto& [key, value] :
             {std::pair<std::string, std::string>{"{P}", "127.0.0.1:" + std::to_string(proxyPort)},
              {"{A}", targetOf("A")},
              {"{portal}", targetOf("portal")}}) {
            const std::size_t at = l.find(key);
            if (at != std::string::npos) l.replace(at, key.size(), value);
        }
        return l;
    }
};

std::string answerText(int status) {
    if (status == 407) {
        return "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n"
               "Proxy-Authenticate: Basic realm=\"x\"\r\n\r\n";
    }
    if (status == 401) return "HTTP/1.0 401 Unauthorized\r\n\r\n";
    return "HTTP/1.0 200 Connection established\r\n\r\n";
}

TEST_P(QueryThroughProxy, ReachesEveryTargetTheProxyGrants) {
    const ProxyWalk& w = GetParam();
    ASSERT_TRUE(lab_.load(baseScenario())) << lab_.error();
    std::map<std::string, ProxyAnswer> byTarget;
    for (const ProxyAnswer& a : w.answers) byTarget[targetOf(a.target)] = a;
    testsupport::ScriptedProxy proxy(
        {{testsupport::readHead(), testsupport::choose([&](const std::string& sent) {
              const std::string target = testsupport::askedTarget(sent);
              const auto it = byTarget.find(target);
              const ProxyAnswer a = it != byTarget.end() ? it->second : ProxyAnswer{target, 200};
              testsupport::ProxyScript s;
              if (a.delayMs > 0) s.push_back(testsupport::pause(a.delayMs));
              s.push_back(testsupport::sendBytes(answerText(a.status)));
              if (a.status == 200) s.push_back(testsupport::relay(testsupport::askedPort(sent)));
              return s;
          })}},
        0, 0, plat::Family::V4, /*concurrent=*/true);
    ASSERT_TRUE(proxy.ok());
    std::vector<testsupport::PortalEntry> listed;
    if (w.entryA) listed.push_back({"10.0.0.1", 9000});
    listed.push_back({"127.0.0.1", lab_.portals()[0]});
    const PortalAddrs portals = testsupport::portalList(listed);
    const ProxyInfo info = testsupport::proxyOf(QURO_PROXY_HTTP, proxy.port(), "trader", "s3cret");
    if (w.fileBefore != nullptr) writeFile("801", w.fileBefore);
    ASSERT_EQ(QURO_InitInstance(&info, &portals, 'A', 1), 0);
    // The call's own lines and connections: the start-up's probe is done
    // with the proxy once the log says where it put A.
    if (w.entryA) {
        ASSERT_TRUE(hasLine(logMessages(), "PortalAddrs.addr[0]...10.0.0.1:9000, speed:"))
            << "the probe did not put A first";
    }
    plat::sleepMs(300);
    const std::size_t firstLine = logMessages().size();
    const std::size_t firstConnection = proxy.received().size();

    SwitchList rec;
    std::memset(&rec, 0, sizeof(rec));
    EXPECT_EQ(QURO_GetSwitchList("801", 2, &rec, 1000, 0, 0, 0), w.code);
    std::vector<std::string> want;
    for (int g : w.gateways) want.push_back(gateway(g));
    EXPECT_EQ(entries(rec), want);

    plat::sleepMs(300);  // the proxy has read all the call sent
    std::map<std::string, std::string> sent;
    const std::vector<std::string> got = proxy.received();
    for (std::size_t i = firstConnection; i < got.size(); ++i) {
        sent[nameOf(testsupport::askedTarget(got[i]))] =
            got[i].find(kCaller64) != std::string::npos  ? "caller"
            : got[i].find(kEmpty64) != std::string::npos ? "empty"
                                                         : "?";
    }
    for (const auto& [target, credentials] : w.credentialsSent) {
        EXPECT_EQ(sent[target], credentials) << target;
    }
    if (!w.proxyLog.empty()) {
        std::vector<std::string> wantLog;
        for (const std::string& l : w.proxyLog) wantLog.push_back(expandLine(l, proxy.port()));
        EXPECT_EQ(testsupport::proxyLinesFrom(firstLine), wantLog);
    }
}

using testsupport::kConnected;
using testsupport::kHttpClose;
const std::string kAuthLine = testsupport::proxyLine(zmq::LogId::HttpAuthRefused);
std::string statusLine(const std::string& target, int status) {
    std::string l = testsupport::proxyLine(zmq::LogId::HttpTargetStatus);
    l.replace(l.find("%s:%d"), 5, target);
    l.replace(l.find("%d"), 2, std::to_string(status));
    return l;
}
// A walk of A and the lab's portal, both answering 407.
const std::vector<std::string> kWalkOf407s = {kConnected, statusLine("{A}", 407),      kAuthLine,
                                              kConnected, statusLine("{portal}", 407), kAuthLine,
                                              kHttpClose};

const ProxyWalk kProxyWalks[] = {
    // A 407 for one gateway, after the proxy granted the portal in the
    // call: the proxy's rule for that gateway; the walk reaches the next
    // one with the caller's credentials, and the call succeeds.
    {"Http407ForOneGateway",
     false,
     {{"gateway0", 407}},
     nullptr,
     0,
     {1, 2, 0},
     {{"portal", "caller"}, {"gateway0", "caller"}, {"gateway1", "caller"}},
     {}},
    // A 407 for entry A: entry B is asked for next and reached, with the
    // empty credentials (the proxy grants B without looking at them).
    {"Http407ForEntryAThenBGranted",
     true,
     {{"A", 407}, {"portal", 200, 100}},
     "01",
     0,
     {1, 2, 0},
     {{"A", "caller"}, {"portal", "empty"}},
     {kConnected, statusLine("{A}", 407), kAuthLine, kConnected}},
    {"Http401ForEntryAThenBGranted",
     true,
     {{"A", 401}, {"portal", 200, 100}},
     "01",
     0,
     {1, 2, 0},
     {{"A", "caller"}, {"portal", "empty"}},
     {kConnected, statusLine("{A}", 401), kAuthLine, kConnected}},
    // A 407 for every entry: one line per entry, then the close line and
    // 0x1017, in the query and again in the resolution after it.
    {"Http407ForEveryEntry",
     true,
     {{"A", 407}, {"portal", 407, 100}},
     "01",
     QURO_ERR_PROXY_DIALOGUE,
     {},
     {{"A", "empty"}, {"portal", "empty"}},
     [] {
         std::vector<std::string> twice = kWalkOf407s;
         twice.insert(twice.end(), kWalkOf407s.begin(), kWalkOf407s.end());
         return twice;
     }()},
};

INSTANTIATE_TEST_SUITE_P(Table, QueryThroughProxy, ::testing::ValuesIn(kProxyWalks),
                         [](const ::testing::TestParamInfo<ProxyWalk>& i) {
                             return std::string(i.param.name);
                         });

// A shutdown while a query is on the network waits for it: the query ends
// as it would have, with its gateways, and only then does QURO_ExitInstance
// return; later calls get 0x1018.
TEST_F(Query, ShutdownWaitsForTheQueryInFlight) {
    constexpr int kAnswerDelayMs = 1500;
    json s = baseScenario();
    s["portals"][0]["fault"] = json{{"delayAnswerMs", kAnswerDelayMs}};
    writeFile("801", "01");
    start(s);
    SwitchList rec{};
    std::atomic<std::int32_t> result{-1};
    std::thread query([&] { result = QURO_GetSwitchList("801", 2, &rec, 3000, 0, 0, 0); });
    // The portal holds the request: the query is on the network, under the
    // API lock.
    const auto asked = std::chrono::steady_clock::now();
    while (received(Target::Portal, 0).empty() && testsupport::msSince(asked) < 10000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto t0 = std::chrono::steady_clock::now();
    QURO_ExitInstance();
    const long long waited = testsupport::msSince(t0);
    query.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(entries(rec), (std::vector<std::string>{gateway(1), gateway(2), gateway(0)}));
    EXPECT_GE(waited, kAnswerDelayMs / 2);
    SwitchList after{};
    EXPECT_EQ(QURO_GetSwitchList("801", 2, &after, 3000, 0, 0, 0), QURO_ERR_NOT_STARTED);
    RecordProperty("exit_waited_ms", std::to_string(waited));
}

}  // namespace
