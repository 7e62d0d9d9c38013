// quro-query's -v lines, told from a call's story (its run log lines
// written here as the library writes them, from the run log's message
// table).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "explain/call_story.h"
#include "log/line_reader.h"
#include "support/story_logs.h"
#include "verbose_lines.h"

using quroexplain::readCallStory;
using quroexplain::StampedLine;
using quroquery::describeCall;
using zmq::formatLogLine;
using zmq::LogId;

using testsupport::joined;
using testsupport::refusedResolution;
using testsupport::stamped;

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
    const std::vector<std::string> m = joined({
        {formatLogLine<LogId::ApiQueryBegin>(), formatLogLine<LogId::ArgCustNo>("803"),
         formatLogLine<LogId::ArgQryType>(0), formatLogLine<LogId::QueryBegin>(),
         formatLogLine<LogId::CodeFileMissing>(), formatLogLine<LogId::CodeQueryBegin>()},
        refusedResolution(),
        {formatLogLine<LogId::CodeQueryFail>(0x1013), formatLogLine<LogId::QueryFail>(0x100F),
         formatLogLine<LogId::RestoralBegin>()},
        refusedResolution(),
        {formatLogLine<LogId::RestoralEnd>()},
    });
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
