// quro-query's -v lines, told from a call's story (its run log lines
// written here as the library writes them, from the run log's message
// table).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "explain/call_story.h"
#include "log/line_reader.h"
#include "verbose_lines.h"

using quroexplain::readCallStory;
using quroexplain::StampedLine;
using quroquery::describeCall;
using zmq::formatLogLine;
using zmq::LogId;

namespace {

std::vector<StampedLine> stamped(const std::vector<std::string>& messages) {
    std::vector<StampedLine> out;
    long ms = 0;
    for (const std::string& m : messages) out.push_back({ms += 5, "7", m});
    return out;
}

}  // namespace

TEST(VerboseLines, NameTheServerAndTheCode) {
    const std::vector<StampedLine> lines = stamped({
        formatLogLine<LogId::InitPortal>(0, "::1", 47001, 3, 1),
        formatLogLine<LogId::ApiQueryBegin>(),
        formatLogLine<LogId::CodeFileFound>("01"),
        formatLogLine<LogId::PortalConnectBegin>(),
        formatLogLine<LogId::PortalConnected>("::1", 47001, 0),
        formatLogLine<LogId::ListRequest>("01", "::1", 47001, "R|9000|"),
        formatLogLine<LogId::ListAnswer>("01", "::1", 47001,
                                         "A|9000|801|01|Y|0|||||||||||2|a|||s|"),
        formatLogLine<LogId::PortalClosed>("::1", 47001),
        formatLogLine<LogId::QueryDelivered>(2),
    });
    const std::vector<std::string> out = describeCall(readCallStory(lines, 3000), "/w/801", 4, 9);
    // In the order of the log: the code came from the file before the
    // portal was asked.
    const std::vector<std::string> want = {
        ";; start-up: 4 ms; portals in the order the start-up ranked them: [::1]:47001 (speed 3)",
        ";; centre code 01: from the file /w/801",
        ";; portal [::1]:47001 (gateway list): 2 gateways listed for centre 01 (20 ms)",
        ";; SERVER: portal [::1]:47001",
        ";; Query time: 9 msec",
    };
    EXPECT_EQ(want, out);
}

// The lab's customer 803, whose login every gateway refuses: the query's
// resolution fails, and the resolution after it fails too. The -v lines say
// so, and that no file was written; none says the code was saved.
TEST(VerboseLines, AResolutionThatFailedAgainSavedNothing) {
    std::vector<std::string> resolution = {
        formatLogLine<LogId::PortalConnectBegin>(),
        formatLogLine<LogId::PortalConnected>("127.0.0.1", 47001, 0),
        formatLogLine<LogId::LookupRequest>("R|9000|803|"),
        formatLogLine<LogId::LookupAnswer>("A|9000|803||Y|0|||||||||||1|x|"),
        formatLogLine<LogId::PortalClosed>("127.0.0.1", 47001),
        formatLogLine<LogId::GatewayConnectBegin>(),
        formatLogLine<LogId::GatewayConnected>("127.0.0.1", 47101, 0),
        formatLogLine<LogId::LoginRequest>("127.0.0.1", 47101, "R|5001||5001||P_zmquro|803|"),
        formatLogLine<LogId::LoginAnswer>("127.0.0.1", 47101, "A|5001|803|N|-1|unknown|"),
        formatLogLine<LogId::LoginRefused>("127.0.0.1", 47101),
        formatLogLine<LogId::GatewayClosed>("127.0.0.1", 47101)};
    std::vector<std::string> m = {
        formatLogLine<LogId::ApiQueryBegin>(),   formatLogLine<LogId::ArgCustNo>("803"),
        formatLogLine<LogId::ArgQryType>(0),     formatLogLine<LogId::QueryBegin>(),
        formatLogLine<LogId::CodeFileMissing>(), formatLogLine<LogId::CodeQueryBegin>()};
    m.insert(m.end(), resolution.begin(), resolution.end());
    m.push_back(formatLogLine<LogId::CodeQueryFail>(0x1013));
    m.push_back(formatLogLine<LogId::QueryFail>(0x100F));
    m.push_back(formatLogLine<LogId::RestoralBegin>());
    m.insert(m.end(), resolution.begin(), resolution.end());
    m.push_back(formatLogLine<LogId::RestoralEnd>());
    std::vector<std::string> codeLines;
    for (const std::string& l : describeCall(readCallStory(stamped(m), 3000), "/w/803", 1, 2)) {
        if (l.rfind(";; centre code", 0) == 0) codeLines.push_back(l);
        EXPECT_EQ(std::string::npos, l.find("saved to")) << l;
    }
    ASSERT_EQ(2u, codeLines.size());
    EXPECT_EQ(0u,
              codeLines[0].rfind(";; centre code: not resolved (0x1013 QURO_ERR_LOGIN_REFUSED), "
                                 "no file written"))
        << codeLines[0];
    EXPECT_EQ(0u, codeLines[1].rfind(";; centre code: not resolved again after the query "
                                     "delivered no gateway (0x1013 QURO_ERR_LOGIN_REFUSED), no "
                                     "file written"))
        << codeLines[1];
}
