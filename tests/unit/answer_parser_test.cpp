// A portal's gateway answer: refusals, gateway and strategy lists, weights,
// order, cut to 16, the store key and the run-log lines.
#include "selection/answer_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "portal/switch_answer.h"
#include "state/context.h"
#include "log/line_reader.h"
#include "log/messages.h"
#include "log/run_log.h"
#include "support/workdir.h"

namespace {

using testsupport::logMessages;
using testsupport::ScopedWorkDir;

const float kInf = std::numeric_limits<float>::infinity();
const std::string kFinish = zmq::logText(zmq::LogId::StrategyDone);
// The refusal lines of a disabled centre and of any other refusal.
const std::string kDisabled =
    zmq::formatLogLine<zmq::LogId::AnswerRefused>(QURO_ERR_CENTER_DISABLED);
const std::string kRefused = zmq::formatLogLine<zmq::LogId::AnswerRefused>(QURO_ERR_PORTAL_REFUSED);

// An answer record with fields 0 to 20 and a final separator.
std::string answer(const std::string& flag, const std::string& code, const std::string& count,
                   const std::string& list, const std::string& strategy) {
    std::vector<std::string> f(21);
    f[0] = "A";
    f[1] = "9000";
    f[2] = "801";
    f[4] = flag;
    f[5] = code;
    f[16] = count;
    f[17] = list;
    f[20] = strategy;
    std::string out;
    for (const std::string& s : f) out += s + "|";
    return out;
}

std::string accepted(const std::string& count, const std::string& list,
                     const std::string& strategy = "") {
    return answer("Y", "", count, list, strategy);
}

// The five tokens of one gateway.
std::string gw(const std::string& host, int load, const std::string& key = "0") {
    return host + ",txt:1,0#" + std::to_string(load) + "#" + key + ",0,-";
}

std::string join(const std::vector<std::string>& gateways) {
    std::string out;
    for (const std::string& g : gateways) out += (out.empty() ? "" : ",") + g;
    return out;
}

struct Outcome {
    std::int32_t rc;
    bool stored;
    std::vector<std::string> gateways;  // "address:port" as taken from the store
    std::vector<std::string> log;
    std::size_t left;  // entries in the store after the take
};

Outcome run(const std::string& text, const char* CustNo = "801", const char* takeAs = nullptr) {
    ScopedWorkDir dir;
    zmq::PortalContext ctx;
    zmq::runLog().openLog(1);
    Outcome o;
    o.rc = zmq::storeSwitchAnswer(ctx, text.c_str(), {CustNo, 2, 1});
    zmq::runLog().closeLog();
    o.log = logMessages();
    o.stored = ctx.store.entryCount() == 1;
    SwitchList list;
    std::memset(&list, 0, sizeof(list));
    ctx.store.takeSwitchInfos({takeAs ? takeAs : CustNo, 2, 1}, &list);
    for (int i = 0; i < list.number; ++i) {
        o.gateways.push_back(std::string(list.entry[i].addr) + ":" +
                             std::to_string(list.entry[i].port));
    }
    o.left = ctx.store.entryCount();
    return o;
}

using Names = std::vector<std::string>;

TEST(AnswerParser, Answers) {
    const std::string three = join({gw("a:1", 300), gw("b:2", 100), gw("c:3", 200)});
    std::vector<std::string> twenty;
    Names lowest16;
    for (int i = 0; i < 20; ++i) twenty.push_back(gw("g" + std::to_string(i) + ":1", 20 - i));
    for (int i = 19; i >= 4; --i) lowest16.push_back("g" + std::to_string(i) + ":1");
    const std::string longCust(70, 'L');
    const std::string cust63(63, 'L');
    const Names none;
    const Names finish{kFinish};

    struct Case {
        const char* name;
        std::string answer;
        std::int32_t rc;
        bool stored;
        Names gateways;
        Names log;
        const char* CustNo = "801";
        const char* takeAs = nullptr;
        std::size_t left = 0;
    } cases[] = {
        // Refusals: only the first character of field 4 counts; only the
        // exact text "-1001" in field 5 means a disabled centre.
        {"centre disabled",
         answer("N", "-1001", "1", gw("a:1", 1), ""),
         QURO_ERR_CENTER_DISABLED,
         false,
         none,
         {kDisabled}},
        {"leading blank",
         answer("N", " -1001", "1", gw("a:1", 1), ""),
         QURO_ERR_PORTAL_REFUSED,
         false,
         none,
         {kRefused}},
        {"other code",
         answer("N", "-1002", "", "", ""),
         QURO_ERR_PORTAL_REFUSED,
         false,
         none,
         {kRefused}},
        {"code with a tail",
         answer("N", "-10010", "", "", ""),
         QURO_ERR_PORTAL_REFUSED,
         false,
         none,
         {kRefused}},
        {"no code", answer("N", "", "", "", ""), QURO_ERR_PORTAL_REFUSED, false, none, {kRefused}},
        {"lower-case y",
         answer("y", "", "1", gw("a:1", 1), ""),
         QURO_ERR_PORTAL_REFUSED,
         false,
         none,
         {kRefused}},
        {"empty answer", "", QURO_ERR_PORTAL_REFUSED, false, none, {kRefused}},
        {"short answer", "A|9000|", QURO_ERR_PORTAL_REFUSED, false, none, {kRefused}},
        {"flag merely begins with Y",
         answer("Yes", "-1001", "1", gw("a:1", 1), ""),
         QURO_OK,
         true,
         {"a:1"},
         finish},
        // Counts of 0 and less store nothing and log nothing.
        {"count 0", accepted("0", three), QURO_OK, false, none, none},
        {"empty count", accepted("", three), QURO_OK, false, none, none},
        {"count not a number", accepted("x3", three), QURO_OK, false, none, none},
        {"negative count", accepted("-3", three), QURO_OK, false, none, none},
        // Order.
        {"least loaded first", accepted("3", three), QURO_OK, true, {"b:2", "c:3", "a:1"}, finish},
        {"host forms",
         accepted("3", join({gw("fe80::1:900", 3), gw("gw.example", 1), gw("10.0.0.1:", 2)})),
         QURO_OK,
         true,
         {"gw.example:0", "10.0.0.1:0", "fe80::1:900"},
         finish},
        {"strategy",
         accepted("3", join({gw("a:1", 80), gw("b:2", 300), gw("c:3", 900)}), "100,0.9,500,0.1"),
         QURO_OK,
         true,
         {"b:2", "a:1", "c:3"},
         finish},
        // An empty second token ends the strategy before any pair: weights
        // are the loads.
        {"strategy with a gap",
         accepted("2", join({gw("a:1", 300), gw("b:2", 100)}), "200,,100,0.5"),
         QURO_OK,
         true,
         {"b:2", "a:1"},
         finish},
        // Three tokens: one pair, the lone threshold 200 is dropped, so load
        // 150 weighs 1.0 like load 300 and keeps its place behind it.
        {"odd strategy",
         accepted("3", join({gw("a:1", 300), gw("b:2", 50), gw("c:3", 150)}), "100,0.5,200"),
         QURO_OK,
         true,
         {"b:2", "a:1", "c:3"},
         finish},
        {"20 gateways keep the 16 best", accepted("20", join(twenty)), QURO_OK, true, lowest16,
         finish},
        // The count claims more than the list holds: no empty gateways.
        {"count above the list",
         accepted("3", join({gw("a:1", 5), gw("b:2", 1)})),
         QURO_OK,
         true,
         {"b:2", "a:1"},
         finish},
        {"huge count",
         accepted("99999999999", join({gw("a:1", 5)})),
         QURO_OK,
         true,
         {"a:1"},
         finish},
        // Fewer than listed: the first ones of the answer, then ordered.
        {"count below the list", accepted("2", three), QURO_OK, true, {"b:2", "a:1"}, finish},
        {"count but no list", accepted("4", ""), QURO_OK, true, none, finish},
        // Gateways with no address are skipped, and the walk goes on; the
        // count bounds the gateways examined (tokens 5g..5g+4, g < count).
        {"empty middle entry",
         accepted("3", join({gw("a:1", 5), gw("", 1), gw("c:3", 0)})),
         QURO_OK,
         true,
         {"c:3", "a:1"},
         finish},
        {"empty first entry",
         accepted("2", join({gw("", 1), gw("b:2", 2)})),
         QURO_OK,
         true,
         {"b:2"},
         finish},
        {"host token with a port only",
         accepted("2", join({gw(":900", 1), gw("b:2", 2)})),
         QURO_OK,
         true,
         {"b:2"},
         finish},
        {"skipped entries count towards the count",
         accepted("2", join({gw("", 1), gw("a:1", 1), gw("b:2", 1)})),
         QURO_OK,
         true,
         {"a:1"},
         finish},
        {"only empty entries", accepted("3", join({gw("", 1), gw(":1", 1), gw("", 1)})), QURO_OK,
         true, none, finish},
        {"count above a list ending in empty tokens",
         accepted("9", gw("a:1", 1) + ",,,,,,"),
         QURO_OK,
         true,
         {"a:1"},
         finish},
        // No control byte reaches the caller: such an entry is skipped too.
        {"control bytes in addresses",
         accepted("6", join({gw(std::string("a\x01b:1"), 1), gw("c\x7f:2", 1), gw("\t:3", 1),
                             gw("d\x1f.e:4", 1), gw("ok:5", 9), gw("x:\x02", 1)})),
         QURO_OK,
         true,
         {"x:0", "ok:5"},
         finish},
        // Nor any byte of neither a host name nor a numeric literal: a
        // blank (a request line's separator), "%" (a zone), "/", "#",
        // bytes above 0x7F.
        {"bytes of no host name or literal in addresses",
         accepted("7", join({gw("a b:1", 1), gw("\xb2\xe9:2", 2), gw("fe80::1%eth0:3", 3),
                             gw("1.2.3.4 HTTP/1.0:80", 4), gw("a/b:5", 5), gw("[fe80::1]:6", 6),
                             gw("gw-1.example_x:7", 7)})),
         QURO_OK,
         true,
         {"[fe80::1]:6", "gw-1.example_x:7"},
         finish},
        // nan sorts after +inf, nan ties keep the answer's order.
        {"nan and inf weights",
         accepted("6",
                  join({gw("n1:1", 10), gw("pinf:1", 20), gw("minf:1", 30), gw("half:1", 40),
                        gw("n2:1", 10), gw("one:1", 50)}),
                  "10,nan,20,inf,30,-inf,40,0.5"),
         QURO_OK,
         true,
         {"minf:1", "half:1", "one:1", "pinf:1", "n1:1", "n2:1"},
         finish},
        {"secondary key",
         accepted("4", join({gw("d:1", 5, "nan"), gw("a:1", 5, "3.5"), gw("b:1", 5, "1.5"),
                             gw("c:1", 5, "1.5")})),
         QURO_OK,
         true,
         {"b:1", "c:1", "a:1", "d:1"},
         finish},
        {"weight before secondary key",
         accepted("2", join({gw("a:1", 2, "-100"), gw("b:1", 1, "100")})),
         QURO_OK,
         true,
         {"b:1", "a:1"},
         finish},
        // The store key holds the first 63 bytes of the customer number.
        {"long customer number",
         accepted("1", gw("a:1", 1)),
         QURO_OK,
         true,
         {"a:1"},
         finish,
         longCust.c_str(),
         cust63.c_str()},
        {"key is the customer number", accepted("1", gw("a:1", 1)), QURO_OK, true, none, finish,
         "801", "802", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = run(c.answer, c.CustNo, c.takeAs);
        EXPECT_EQ(o.rc, c.rc);
        EXPECT_EQ(o.stored, c.stored);
        EXPECT_EQ(o.gateways, c.gateways);
        EXPECT_EQ(o.log, c.log);
        EXPECT_EQ(o.left, c.left);
    }
}

TEST(AnswerParser, RealisticAnswer) {
    // What a portal sends: many fields, loads and keys, a strategy in two
    // classes, fewer gateways than the count's claim would allow.
    const std::string text =
        "A|9000|801|10.0.0.5:700|Y|0|||||||||||5|"
        "10.1.1.1:7708,sz1:3,1#870#0.5,1,,10.1.1.2:7708,sz1:3,1#120#0.9,1,,"
        "10.1.1.3:7708,sz1:3,1#120#0.1,1,|||300,0.25,1000,0.75|";
    Outcome o = run(text);
    EXPECT_EQ(o.rc, QURO_OK);
    EXPECT_EQ(o.gateways, (Names{"10.1.1.3:7708", "10.1.1.2:7708", "10.1.1.1:7708"}));
    EXPECT_EQ(o.log, Names{kFinish});
}

TEST(AnswerParser, NullArguments) {
    ScopedWorkDir dir;
    zmq::PortalContext ctx;
    EXPECT_EQ(zmq::storeSwitchAnswer(ctx, nullptr, {"801", 2, 0}), QURO_ERR_PORTAL_REFUSED);
    EXPECT_EQ(zmq::storeSwitchAnswer(ctx, accepted("1", gw("a:1", 1)).c_str(), {nullptr, 2, 0}),
              QURO_OK);
    SwitchList list;
    std::memset(&list, 0, sizeof(list));
    ctx.store.takeSwitchInfos({"", 2, 0}, &list);
    EXPECT_EQ(list.number, 1);
}

TEST(AnswerParser, GatewayTokens) {
    const std::string longHost = std::string(70, 'h') + ":1";
    const std::string h63(63, 'h');
    const std::string longLoad = "1#" + std::string(35, '0') + "99#1";
    struct Case {
        const char* name;
        std::string list;
        const char* address;
        std::int32_t port;
        const char* auxText;
        std::int32_t auxNumber, auxValue1, load;
        float secondaryKey;
        std::int32_t auxValue2;
    } cases[] = {
        {"all tokens", "gw1:7001,ab:12:ignored,5#300#2.5,9,skip", "gw1", 7001, "ab", 12, 5, 300,
         2.5f, 9},
        {"IPv6 with port", "fe80::1:900", "fe80::1", 900, "", 0, 0, 0, 0.0f, 0},
        {"no colon", "gw.example", "gw.example", 0, "", 0, 0, 0, 0.0f, 0},
        {"final colon", "10.0.0.1:", "10.0.0.1", 0, "", 0, 0, 0, 0.0f, 0},
        // 63 characters of the token are read; the port went with the cut.
        {"token cut to 63", longHost, h63.c_str(), 0, "", 0, 0, 0, 0.0f, 0},
        {"port text cut to 15", "h:0000000000000071", "h", 7, "", 0, 0, 0, 0.0f, 0},
        {"port clamped", "h:99999999999", "h", INT32_MAX, "", 0, 0, 0, 0.0f, 0},
        {"port with a tail", "h: 42x", "h", 42, "", 0, 0, 0, 0.0f, 0},
        {"aux without colon", "h:1,abc,,7", "h", 1, "abc", 0, 0, 0, 0.0f, 7},
        {"hash part cut to 31", "h:1,t:1," + longLoad, "h", 1, "t", 1, 1, 0, 1.0f, 0},
        {"negative numbers", "h:-1,t:-2,-3#-4#-5.5,-6", "h", -1, "t", -2, -3, -4, -5.5f, -6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<zmq::SwitchInfo> infos = zmq::readSwitchInfos(c.list.c_str(), 1);
        ASSERT_EQ(infos.size(), 1u);
        const zmq::SwitchInfo& s = infos[0];
        EXPECT_EQ(std::string(s.address), c.address);
        EXPECT_EQ(s.port, c.port);
        EXPECT_EQ(std::string(s.auxText), c.auxText);
        EXPECT_EQ(s.auxNumber, c.auxNumber);
        EXPECT_EQ(s.auxValue1, c.auxValue1);
        EXPECT_EQ(s.load, c.load);
        EXPECT_EQ(s.secondaryKey, c.secondaryKey);
        EXPECT_EQ(s.auxValue2, c.auxValue2);
        EXPECT_EQ(s.weight, 0.0f);
    }
}

TEST(AnswerParser, StrategyList) {
    struct Case {
        const char* list;
        std::vector<std::pair<std::int32_t, float>> pairs;
    } cases[] = {
        {"", {}},
        {"100,0.2,500,0.6", {{100, 0.2f}, {500, 0.6f}}},
        {"100,,200,0.5", {}},
        {"100,0.5,200", {{100, 0.5f}}},
        {"100,0.5,,200,0.6", {{100, 0.5f}}},
        {"100,0.5,", {{100, 0.5f}}},
        {"x,y", {{0, 0.0f}}},
        {" -5 ,1e400", {{-5, kInf}}},
        // Digits alone, and digits with anything more, read alike.
        {"0012,5.,7,.5,123456789,0.1", {{12, 5.0f}, {7, 0.5f}, {123456789, 0.1f}}},
        {"1234567890,123456789012345,99999999999,1234567890123456",
         {{1234567890, 123456789012345.0f}, {INT32_MAX, 1234567890123456.0f}}},
        {"+7,+0.5,7x,0.5x,-0,-0.0", {{7, 0.5f}, {7, 0.5f}, {0, -0.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        std::vector<zmq::StrategyPair> got = zmq::readStrategy(c.list);
        ASSERT_EQ(got.size(), c.pairs.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].threshold, c.pairs[i].first);
            EXPECT_EQ(got[i].weight, c.pairs[i].second);
        }
    }
}

TEST(AnswerParser, StrategyWeight) {
    const std::vector<zmq::StrategyPair> unsorted{{100, 0.5f}, {50, 0.2f}};
    const std::vector<zmq::StrategyPair> two{{100, 0.2f}, {500, 0.6f}};
    const std::vector<zmq::StrategyPair> negative{{-10, 0.3f}};
    const std::vector<zmq::StrategyPair> top{{INT32_MAX, 0.7f}};
    struct Case {
        const std::vector<zmq::StrategyPair>* strategy;
        std::int32_t load;
        float weight;
    } cases[] = {
        {&unsorted, 40, 0.5f}, {&two, 80, 0.2f},        {&two, 100, 0.2f},
        {&two, 300, 0.6f},     {&two, 900, 1.0f},       {&negative, -20, 0.3f},
        {&negative, -5, 1.0f}, {&top, INT32_MAX, 0.7f}, {&two, INT32_MIN, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.load);
        EXPECT_EQ(zmq::strategyWeight(c.load, *c.strategy), c.weight);
    }
    EXPECT_EQ(zmq::strategyWeight(5, {}), 1.0f);
}

TEST(AnswerParser, StrategyCalculateIsStableAtEveryLength) {
    for (std::size_t n : {2u, 16u, 17u, 32u, 33u, 100u}) {
        SCOPED_TRACE(n);
        std::vector<zmq::SwitchInfo> list(n, zmq::SwitchInfo{});
        for (std::size_t i = 0; i < n; ++i) {
            list[i].port = static_cast<std::int32_t>(i);
            list[i].load = 300;
        }
        list[n - 1].load = 299;  // the last one is best; all others tie
        zmq::strategyCalculate(list, {});
        ASSERT_EQ(list.size(), std::min<std::size_t>(n, 16));
        EXPECT_EQ(list[0].port, static_cast<std::int32_t>(n - 1));
        EXPECT_EQ(list[0].weight, 299.0f);
        for (std::size_t i = 1; i < list.size(); ++i) {
            EXPECT_EQ(list[i].port, static_cast<std::int32_t>(i - 1));
        }
    }
}

}  // namespace
