// Scenario parsing: every bad input names the source and the key, and the
// binary turns it into a non-zero exit.
#include "lab/config.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "lab_test_util.h"
#include "support/workdir.h"

namespace {

using qurolab::Config;
using qurolab::Fault;

// Each case is parsed on its own and must be refused, with an error that begins with the source
// name, then the place of the fault, then the reason. A nested place is written as a path: indexes
// in brackets, centre codes and customer numbers as quoted keys, for example
// portals[0].centers["01"].count.
TEST(LabConfig, BadScenariosNameTheKey) {
    // 40 characters against the limit of 32 that the expected message names, so the key is refused
    // for its length alone.
    const std::string longKey(40, 'K');
    // The expected text may stop short of the full message, since only its beginning is compared;
    // a new case needs just enough of it to pin the key and the reason.
    struct Case {
        std::string json;
        std::string error;  // expected after "lab.json: "
    } cases[] = {
        {"{", "not valid JSON"},
        {R"({"portals": [{"port": 1E527}]})", "not valid JSON"},
        {"[]", "(top level): expected an object"},
        {"{}", "(top level): no portals and no gateways"},
        {R"({"portal": []})", "portal: unknown key"},
        {R"({"portals": {}})", "portals: expected an array"},
        {R"({"initialAnswerKey": ""})", "initialAnswerKey: must not be empty"},
        {R"({"initialAnswerKey": ")" + longKey + R"("})",
         "initialAnswerKey: longer than 32 characters"},
        {R"({"portals": [{"port": "47001"}]})", "portals[0].port: expected an integer"},
        {R"({"portals": [{"port": 70000}]})", "portals[0].port: expected an integer 0..65535"},
        {R"({"portals": [{"address": "localhost"}]})",
         "portals[0].address: not a numeric IPv4 or IPv6 address"},
        {R"({"portals": [{"centers": []}]})", "portals[0].centers: expected an object"},
        {R"({"portals": [{"centers": {"01": {"gateways": [{"gateway": 3}]}}}]})",
         R"(portals[0].centers["01"].gateways[0].gateway: gateway 3 is not defined)"},
        {R"({"portals": [{"centers": {"01": {"gateways": [{"address": "a:1", "lod": 3}]}}}]})",
         R"(portals[0].centers["01"].gateways[0].lod: unknown key)"},
        {R"({"portals": [{"centers": {"01": {"gateways": [{"aux": "x:1"}]}}}]})",
         R"(portals[0].centers["01"].gateways[0]: give exactly one of "address")"},
        {R"({"portals": [{"centers": {"01": {"gateways": [{"address": "a:1", "load": "9"}]}}}]})",
         R"(portals[0].centers["01"].gateways[0].load: expected a number)"},
        {R"({"portals": [{"centers": {"01": {"gateways": [{"tokens": ["a:1", "b"]}]}}}]})",
         R"(portals[0].centers["01"].gateways[0].tokens: expected an array of exactly 5)"},
        {R"({"portals": [{"centers": {"01": {"strategy": [[100]]}}}]})",
         R"(portals[0].centers["01"].strategy[0]: expected [threshold, weight])"},
        {R"({"portals": [{"centers": {"01": {"count": 1.5}}}]})",
         R"(portals[0].centers["01"].count: expected an integer)"},
        {R"({"portals": [{"centers": {"01": {"refuse": {"flag": "Yes"}}}}]})",
         R"(portals[0].centers["01"].refuse.flag: a refusal flag must not begin with "Y")"},
        {R"({"portals": [{"centers": {"01": {"answer": "A|{gw:x}|"}}}]})",
         R"(portals[0].centers["01"].answer: "{gw:" must be followed)"},
        {R"({"portals": [{"centers": {"01": {"answer": "A|{gw:0}|"}}}]})",
         R"(portals[0].centers["01"].answer: gateway 0 is not defined (there are 0))"},
        {R"({"portals": [{"lookup": {"7": {}}}]})",
         R"(portals[0].lookup["7"]: only the gateway types "6" and "8")"},
        {R"({"gateways": [{"customers": {"801": {"login": "maybe"}}}]})",
         R"(gateways[0].customers["801"].login: expected one of "accept", "refuse")"},
        {R"({"gateways": [{"customers": {"801": {"centerCode": "01", "centerError": {}}}}]})",
         R"(gateways[0].customers["801"]: give at most one of)"},
        {R"({"gateways": [{"customers": {"801": {"centerError": {"code": 3}}}}]})",
         R"(gateways[0].customers["801"].centerError.code: expected a string)"},
        {R"({"gateways": [{"fault": {"splitPieces": 0}}]})",
         "gateways[0].fault.splitPieces: expected an integer 1..4096"},
        {R"({"gateways": [{"fault": {"delayKeyMs": -1}}]})",
         "gateways[0].fault.delayKeyMs: expected an integer 0..600000"},
        {R"({"gateways": [{"fault": {"close": "later"}}]})",
         R"(gateways[0].fault.close: expected one of "none", "afterAccept", "afterKey", "midAnswer")"},
        {R"({"gateways": [{"fault": {"keyFrame": "oversize"}}]})",
         R"(gateways[0].fault.keyFrame: expected one of "normal", "garbage", "tamper")"},
        {R"({"gateways": [{"fault": {"wrongkey": true}}]})",
         "gateways[0].fault.wrongkey: unknown key"},
    };
    for (const auto& c : cases) {
        // All cases fail at the same source lines, so the trace is what tells which scenario was
        // being parsed.
        SCOPED_TRACE(c.json);
        // Config and error are fresh for each case, so a message left by an earlier one cannot
        // satisfy the comparison.
        Config config;
        std::string error;
        // Here "lab.json" is only the label that messages start with; the text is passed in
        // directly and no such file is written.
        EXPECT_FALSE(qurolab::parseConfigText(c.json, "lab.json", &config, &error));
        // Searching backwards from position 0 can match only at position 0, so the result is 0
        // when the error starts with the expected text and npos otherwise.
        EXPECT_EQ(error.rfind("lab.json: " + c.error, 0), 0u) << error;
    }
}

// A scenario needs at least one portal or gateway (the table above has "{}" refused), so a single
// empty gateway is the smallest one that shows the defaults.
TEST(LabConfig, DefaultsAndTheShippedScenario) {
    Config c;
    std::string error;
    ASSERT_TRUE(qurolab::parseConfigText(R"({"gateways": [{}]})", "t", &c, &error)) << error;
    EXPECT_EQ(c.initialAnswerKey, "GLOWMIRDGLOWMIRDGLOWMIRD");
    EXPECT_EQ(c.gateways[0].address, "127.0.0.1");
    // Port 0 asks the system for a free port at bind, which is why tests ask a started lab for the
    // port it got.
    EXPECT_EQ(c.gateways[0].port, 0);
    EXPECT_EQ(c.gateways[0].fault.listen, Fault::Listen::Normal);
    // One piece means an unsplit answer; it is also the lower bound, as 0 is refused above.
    EXPECT_EQ(c.gateways[0].fault.splitPieces, 1);

    // The same Config is filled again. It held one gateway, so the 3 expected below also show that
    // loading replaces the old content: appending would give 4.
    ASSERT_TRUE(qurolab::loadConfigFile(QURO_LAB_DEFAULT_CONFIG, &c, &error)) << error;
    // These counts and the port mirror the shipped scenario file and have to change together with
    // it.
    EXPECT_EQ(c.portals.size(), 2u);
    EXPECT_EQ(c.gateways.size(), 3u);
    EXPECT_EQ(c.portals[0].port, 47001);
    EXPECT_FALSE(c.portals[0].centers.at("01").strategy.empty());

    EXPECT_FALSE(qurolab::loadConfigFile("/nonexistent/lab.json", &c, &error));
    EXPECT_EQ(error, "/nonexistent/lab.json: cannot be opened");
}

// The binary: bad input gives a message on stderr and a non-zero exit; --help
// and --version (what its man page is made from) print and exit 0.
TEST(LabBinary, InvocationsExitWithTheirStatus) {
    // The scenario files are written and passed by relative name, and the binary started below
    // inherits this working directory, so both sides mean the same files. Nothing may create
    // missing.json here.
    testsupport::ScopedWorkDir dir;
    { std::ofstream("bad.json") << R"({"portals": [{"centers": {"01": {"count": "x"}}}]})"; }
    // A port that is taken: held by a listener of this test.
    auto holder = labtest::startLab(R"({"gateways": [{}]})");
    // The holder stays alive to the end of the test, which keeps its port occupied while the
    // binary tries to listen on it.
    ASSERT_TRUE(holder);
    {
        // The inner block closes the stream, so the file is complete before the binary reads it.
        // If the holder got port 40001, it reads {"portals": [{"port": 40001}]}.
        std::ofstream("taken.json")
            << R"({"portals": [{"port": )" +
                   std::to_string(holder->port(qurolab::Target::Gateway, 0)) + "}]}";
    }
    // Status 2 stands for a command line that cannot be used, 1 for a scenario that cannot be
    // loaded or served, 0 for help and version. The file a.json is never written: its cases still
    // expect 2 and 0, so the arguments must be settled before the file is opened.
    struct Case {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {"", 2, "usage: quro-lab"},
        {"--config", 2, "usage: quro-lab"},
        {"--config a.json --control 127.0.0.1:1", 2, "usage: quro-lab"},
        {"--control 127.0.0.1", 2, "expected ADDRESS:PORT"},
        {"--config missing.json", 1, "missing.json: cannot be opened"},
        {"--config bad.json", 1,
         R"(bad.json: portals[0].centers["01"].count: expected an integer)"},
        {"--config taken.json", 1, "portals[0]: cannot listen on 127.0.0.1:"},
        {"--help", 0, "Usage: quro-lab --config FILE [--verbose]\n"},
        {"--config a.json -h", 0, "Exit status:\n"},
        {"--version", 0, "quro-lab (zmquro) "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // popen with "r" captures standard output only, so stderr is joined to it to make the
        // error messages visible; the empty input keeps the binary off the test's own stdin.
        std::string cmd = std::string(QURO_LAB_BINARY) + " " + c.args + " 2>&1 </dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[512];
        while (std::fgets(buf, sizeof(buf), p) != nullptr) out += buf;
        // Called only after the output has been read to its end, so the binary is not cut off
        // while writing. The result is a wait status, not the exit code, hence the macros below.
        int status = pclose(p);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        // The message may stand anywhere in the output, unlike the parser's errors above, which
        // must begin with theirs.
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

}  // namespace
