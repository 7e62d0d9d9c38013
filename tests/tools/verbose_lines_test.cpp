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
