// The lab as the library's peer: a scenario loaded through the control
// server, one portal conversation with the codec's client entry points, and
// the lab's record of what it received. Runs in both builds (the Windows one
// under Wine, against the Linux lab).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morv_encode.h"
#include "support/frame_client.h"
#include "support/lab_client.h"

namespace {

using nlohmann::json;
using testsupport::FrameClient;
using testsupport::LabClient;

std::vector<std::string> fields(const std::string& record) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < record.size()) {
        std::size_t end = record.find('|', start);
        if (end == std::string::npos) end = record.size();
        out.push_back(record.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

TEST(LabSmoke, GatewayListRequestThroughTheCodecClient) {
    LabClient lab;
    ASSERT_TRUE(lab.ok()) << lab.error();
    ASSERT_TRUE(lab.load(json::parse(R"({
        "portals": [{
            "centers": {"01": {
                "gateways": [
                    {"address": "10.0.0.7:7001", "aux": "sh-a:1", "value": 1, "load": 120, "key": 1.5},
                    {"gateway": 0, "load": 40}
                ],
                "strategy": [[100, 0.2], [500, 0.6]]
            }}
        }],
        "gateways": [{"customers": {"801": {"centerCode": "01"}}}]
    })")))
        << lab.error();
    ASSERT_EQ(lab.portals().size(), 1u);
    ASSERT_EQ(lab.gateways().size(), 1u);
    const std::string portal = "127.0.0.1:" + std::to_string(lab.portals()[0]);
    const std::string gateway = "127.0.0.1:" + std::to_string(lab.gateways()[0]);

    ASSERT_EQ(MORV_Init(), 1);
    FrameClient client;
    ASSERT_TRUE(client.connect(portal)) << "error " << client.lastError();
    ASSERT_TRUE(client.keyExchange());
    const std::string request = "R|9000|801|" + portal + "|0|2|01|A||0|";
    FrameClient::Reply reply = client.request(request);
    ASSERT_TRUE(reply.complete) << "decoder " << reply.decode;

    std::vector<std::string> f = fields(reply.text);
    ASSERT_EQ(f.size(), 21u) << reply.text;
    EXPECT_EQ(f[0], "A");
    EXPECT_EQ(f[1], "9000");
    EXPECT_EQ(f[4], "Y");
    EXPECT_EQ(f[16], "2");
    EXPECT_EQ(f[17], "10.0.0.7:7001,sh-a:1,1#120#1.5,0,," + gateway + ",lab:0,0#40#0,0,");
    EXPECT_EQ(f[20], "100,0.2,500,0.6");

    std::vector<std::string> got;
    ASSERT_TRUE(lab.received(LabClient::Target::Portal, 0, &got)) << lab.error();
    EXPECT_EQ(got, std::vector<std::string>{request});
    ASSERT_TRUE(lab.clear()) << lab.error();
    ASSERT_TRUE(lab.received(LabClient::Target::Portal, 0, &got)) << lab.error();
    EXPECT_TRUE(got.empty());
}

// Faults switched through the control server reach this build's client:
// under Wine too, a blackhole's connect runs into its time-out while a
// refused one fails at once.
TEST(LabSmoke, FaultsSwitchedThroughTheControlServer) {
    LabClient lab;
    ASSERT_TRUE(lab.ok()) << lab.error();
    ASSERT_TRUE(lab.load(json::parse(R"({"portals": [{"centers": {"*": {}}}]})"))) << lab.error();
    const std::string portal = "127.0.0.1:" + std::to_string(lab.portals()[0]);
    struct Case {
        const char* fault;
        bool connects;
        bool timesOut;  // when it does not connect
        bool keyed;     // when it connects
    } cases[] = {
        {R"({"listen": "refuse"})", false, false, false},
        {R"({"listen": "blackhole"})", false, true, false},
        {R"({"keyFrame": "tamper"})", true, false, false},
        {"{}", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(lab.fault(LabClient::Target::Portal, 0, json::parse(c.fault))) << lab.error();
        FrameClient client;
        bool connected = client.connect(portal, 500);
        ASSERT_EQ(connected, c.connects) << "error " << client.lastError();
        if (!connected) {
            EXPECT_EQ(client.lastError() == -1, c.timesOut) << "error " << client.lastError();
        } else {
            EXPECT_EQ(client.keyExchange(), c.keyed);
        }
    }
}

}  // namespace
