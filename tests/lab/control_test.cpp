// Control mode: the command interpreter, and scenarios owned by control
// connections, reached through the tests' LabClient.
#include "lab/control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "lab_test_util.h"
#include "support/frame_client.h"
#include "support/lab_client.h"

namespace {

using nlohmann::json;
using testsupport::FrameClient;
using testsupport::LabClient;

// One portal whose center lists a literal gateway address, so the scenario has no gateways of its
// own and requests for gateway 0 must fail. It sets no port, which lets many copies run at once.
const char kScenario[] =
    R"({"portals": [{"centers": {"01": {"gateways": [{"address": "10.0.0.1:9"}]}}}]})";

TEST(LabControl, CommandsAndTheirErrors) {
    // One Scenario takes all the commands in turn, so the order of the table matters: the first
    // `clear` and `received` need nothing to be loaded, the later `fault` and `received` cases
    // need the successful load before them, and the last `clear` needs it too.
    qurolab::Scenario s;
    struct Case {
        std::string line;
        std::string error;  // empty: the command succeeds
    } cases[] = {
        {"nonsense", "not valid JSON"},
        {"[1]", R"(expected an object with a "cmd" string)"},
        {R"({"cmd": "stop"})", R"(unknown command "stop")"},
        {R"({"cmd": "clear"})", "clear: no scenario loaded on this connection"},
        {R"({"cmd": "received", "target": "portal", "index": 0})",
         "received: no scenario loaded on this connection"},
        {R"({"cmd": "load"})", R"(load: missing "config")"},
        {R"({"cmd": "load", "config": {"portals": [{"port": -1}]}})",
         "config: portals[0].port: expected an integer 0..65535"},
        {std::string(R"({"cmd": "load", "config": )") + kScenario + "}", ""},
        {R"({"cmd": "fault", "target": "switch", "index": 0, "fault": {}})",
         R"(fault: target: expected "portal" or "gateway")"},
        {R"({"cmd": "fault", "target": "portal", "index": -1, "fault": {}})",
         "fault: index: expected a number from 0"},
        {R"({"cmd": "fault", "target": "portal", "index": 5, "fault": {}})", "fault: no portal 5"},
        {R"({"cmd": "fault", "target": "portal", "index": 0})", R"(fault: missing "fault")"},
        {R"({"cmd": "fault", "target": "portal", "index": 0, "fault": {"listen": "off"}})",
         R"(fault.listen: expected one of "normal", "refuse", "blackhole")"},
        {R"({"cmd": "fault", "target": "portal", "index": 0, "fault": {"delayKeyMs": 1}})", ""},
        {R"({"cmd": "received", "target": "gateway", "index": 0})", "received: no gateway 0"},
        {R"({"cmd": "received", "target": "portal", "index": 0})", ""},
        {R"({"cmd": "clear"})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        json reply = json::parse(s.handle(c.line));
        // `ok` must be true exactly when no error is expected. Errors are then compared in full,
        // unlike in the parser tests, where a prefix is enough.
        EXPECT_EQ(reply["ok"], c.error.empty()) << reply.dump();
        if (!c.error.empty()) {
            EXPECT_EQ(reply["error"], c.error);
        }
    }
}

// Each test gets its own server on a port chosen by the system, and LabClient objects find it
// through the environment. A failed start is a fatal failure in SetUp, so the test body does not
// run.
class LabControlServer : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server_.start("127.0.0.1", 0, &error)) << error;
        std::string addr = "127.0.0.1:" + std::to_string(server_.port());
        setenv("QURO_LAB_CONTROL", addr.c_str(), 1);
    }
    void TearDown() override { unsetenv("QURO_LAB_CONTROL"); }

    qurolab::ControlServer server_;
};

std::string portalOf(const LabClient& lab) {
    // Needs a client that has loaded a scenario with at least one portal; on an empty list the
    // index would be out of range.
    return "127.0.0.1:" + std::to_string(lab.portals()[0]);
}

// Any failure to connect counts as refused. The probe connection is local and ends with the call.
bool refused(const std::string& hp) {
    FrameClient c;
    return !c.connect(hp, 1000);
}

TEST_F(LabControlServer, EachConnectionOwnsItsScenario) {
    std::string portalA;
    {
        // Two clients mean two control connections, each loading the same text, so a difference
        // between them can come only from separate scenarios.
        LabClient a, b;
        ASSERT_TRUE(a.ok()) << a.error();
        ASSERT_TRUE(b.ok()) << b.error();
        ASSERT_TRUE(a.load(json::parse(kScenario))) << a.error();
        ASSERT_TRUE(b.load(json::parse(kScenario))) << b.error();
        portalA = portalOf(a);
        ASSERT_NE(portalA, portalOf(b));

        FrameClient c;
        ASSERT_TRUE(c.connect(portalA));
        ASSERT_TRUE(c.keyExchange());
        // Kept in a variable because the lab must hand back the same text as its record.
        const std::string req = labtest::switchRequest("801", portalA, 2, "01");
        ASSERT_TRUE(c.request(req).complete);
        std::vector<std::string> got;
        ASSERT_TRUE(a.received(LabClient::Target::Portal, 0, &got)) << a.error();
        EXPECT_EQ(got, std::vector<std::string>{req});
        // The same portal index on the other connection has seen nothing, so records are not
        // shared between scenarios.
        ASSERT_TRUE(b.received(LabClient::Target::Portal, 0, &got)) << b.error();
        EXPECT_TRUE(got.empty());

        // The fault takes effect on a running portal, and the portal of `b` must stay reachable.
        ASSERT_TRUE(a.fault(LabClient::Target::Portal, 0, json{{"listen", "refuse"}})) << a.error();
        EXPECT_TRUE(refused(portalA));
        EXPECT_FALSE(refused(portalOf(b)));
        // An empty fault object puts `listen` back to normal: a new fault replaces the old one and
        // is not merged into it. The portal returns on the same address as before.
        ASSERT_TRUE(a.fault(LabClient::Target::Portal, 0, json::object())) << a.error();
        EXPECT_FALSE(refused(portalA));

        // The scenario has no gateways, so this must fail, yet the connection stays usable for the
        // commands that follow.
        EXPECT_FALSE(a.fault(LabClient::Target::Gateway, 0, json::object()));
        EXPECT_EQ(a.error(), "fault: no gateway 0");
        // Clearing empties the records but keeps the scenario loaded, which is why the next
        // `received` still succeeds, with an empty list.
        ASSERT_TRUE(a.clear()) << a.error();
        ASSERT_TRUE(a.received(LabClient::Target::Portal, 0, &got)) << a.error();
        EXPECT_TRUE(got.empty());
    }
    // The scenario goes with its connection; the lab notices the close on
    // its own thread, so allow it a moment.
    bool gone = false;
    // Sleeps at most 50 times 20 ms, about one second in all besides the connection attempts, and
    // stops as soon as the port is closed.
    for (int i = 0; i < 50 && !gone; ++i) {
        gone = refused(portalA);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone);
}

TEST_F(LabControlServer, ManyConnectionsAtOnce) {
    constexpr int kClients = 12;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes only its own element and no lock is
    // needed. The vector must not be resized while they run.
    std::vector<std::string> failures(kClients);
    for (int i = 0; i < kClients; ++i) {
        // `i` is captured by value because the loop changes it while the threads run; `failures`
        // can be taken by reference because the joins come before it goes away.
        threads.emplace_back([i, &failures] {
            LabClient lab;
            if (!lab.load(json::parse(kScenario))) {
                failures[i] = lab.error();
                return;
            }
            FrameClient c;
            const std::string hp = portalOf(lab);
            // The client number is part of the request, so client 3 sends "3" and a record that
            // belongs to another connection would not compare equal.
            const std::string req = labtest::switchRequest(std::to_string(i), hp, 2, "01");
            if (!c.connect(hp) || !c.keyExchange() || !c.request(req).complete) {
                failures[i] = "exchange failed";
                return;
            }
            std::vector<std::string> got;
            if (!lab.received(LabClient::Target::Portal, 0, &got) ||
                got != std::vector<std::string>{req}) {
                failures[i] = "wrong record";
            }
        });
    }
    // The results are read only after all threads have ended. The checks on them run in the test's
    // own thread, with an empty string meaning success.
    for (auto& t : threads) t.join();
    for (int i = 0; i < kClients; ++i) EXPECT_EQ(failures[i], "") << "client " << i;
}

TEST(LabControlClient, ReportsAMissingOrWrongAddress) {
    unsetenv("QURO_LAB_CONTROL");
    {
        // Constructing a client without an address does not throw; it leaves ok() false with a
        // reason, and a later load() fails as well.
        LabClient lab;
        EXPECT_FALSE(lab.ok());
        EXPECT_NE(lab.error().find("QURO_LAB_CONTROL is not set"), std::string::npos);
        EXPECT_FALSE(lab.load(json::parse(kScenario)));
    }
    // A host name without a port must be rejected as badly formed. A new client is constructed
    // after the variable is changed.
    setenv("QURO_LAB_CONTROL", "localhost", 1);
    {
        LabClient lab;
        EXPECT_FALSE(lab.ok());
        EXPECT_NE(lab.error().find("expected ADDRESS:PORT"), std::string::npos);
    }
    unsetenv("QURO_LAB_CONTROL");
}

}  // namespace
