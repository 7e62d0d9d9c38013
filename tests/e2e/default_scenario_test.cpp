// The shipped scenario, lab/default.json, gives every outcome docs/lab.md
// promises of it, whichever of its two portals the speed probe puts first:
// it is loaded into the lab as it is, only with free ports for fixed ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "default_scenario.h"
#include "support/lab_client.h"
#include "support/workdir.h"
#include "zmquro.h"

namespace {

using nlohmann::json;
using testsupport::LabClient;
using testsupport::ScopedWorkDir;

json scenarioOnFreePorts() {
    json scenario = json::parse(kDefaultScenario);
    for (json& p : scenario["portals"]) p["port"] = 0;
    for (json& g : scenario["gateways"]) g["port"] = 0;
    return scenario;
}

struct Outcome {
    const char* customer;
    std::int32_t query;         // QURO_GetSwitchList, type 2, IPv4
    std::vector<int> gateways;  // lab gateway indices, best first
    std::int32_t restoral;      // QURO_RestoralContext
};

// As docs/lab.md lists them.
const Outcome kOutcomes[] = {
    {"801", QURO_OK, {1, 0}, QURO_OK},
    {"802", QURO_OK, {1, 2}, QURO_OK},
    {"803", QURO_ERR_CENTER_CODE, {}, QURO_ERR_LOGIN_REFUSED},
    {"804", QURO_ERR_CENTER_CODE, {}, QURO_ERR_NO_CENTER_CODE},
    {"805", QURO_ERR_CENTER_DISABLED, {}, QURO_OK},
    {"806", QURO_ERR_NO_GATEWAYS, {}, QURO_OK},
    {"807", QURO_ERR_PORTAL_REFUSED, {}, QURO_OK},
};

// The parameter is the portal that answers: the one the speed probe would
// put first.
class DefaultScenario : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (LabClient::controlAddress() == nullptr) GTEST_SKIP() << "no lab (QURO_LAB_CONTROL)";
        ASSERT_TRUE(lab_.ok()) << lab_.error();
        ASSERT_TRUE(lab_.load(scenarioOnFreePorts())) << lab_.error();
        ASSERT_EQ(lab_.portals().size(), 2u);
    }
    void TearDown() override { QURO_ExitInstance(); }

    LabClient lab_;
    ScopedWorkDir dir_;
};

TEST_P(DefaultScenario, EveryCustomerGetsTheDocumentedOutcome) {
    PortalAddrs portals;
    std::memset(&portals, 0, sizeof(portals));
    portals.number = 1;
    std::strcpy(portals.entry[0].addr, "127.0.0.1");
    portals.entry[0].port = lab_.portals()[static_cast<std::size_t>(GetParam())];
    ProxyInfo proxy;
    std::memset(&proxy, 0, sizeof(proxy));
    ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 0), QURO_OK);
    for (const Outcome& o : kOutcomes) {
        SCOPED_TRACE(o.customer);
        SwitchList list;
        std::memset(&list, 0, sizeof(list));
        EXPECT_EQ(QURO_GetSwitchList(o.customer, 2, &list, 1000, 0, 0, 0), o.query);
        std::vector<std::string> got, want;
        for (int i = 0; i < list.number && i < QURO_MAX_ADDRS; ++i) {
            got.push_back(std::string(list.entry[i].addr) + ":" +
                          std::to_string(list.entry[i].port));
        }
        for (int g : o.gateways) {
            want.push_back("127.0.0.1:" + std::to_string(lab_.gateways()[g]));
        }
        EXPECT_EQ(got, want);
        EXPECT_EQ(QURO_RestoralContext(o.customer), o.restoral);
    }
}

INSTANTIATE_TEST_SUITE_P(Portals, DefaultScenario, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? "FirstPortal" : "SecondPortal";
                         });

}  // namespace
