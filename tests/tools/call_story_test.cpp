// The run log read back: lines matched to their messages by id, and a
// call's story told from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call_story.h"
#include "explain.h"
#include "log_match.h"
#include "zmquro.h"

using namespace quroquery;

// Each row holds a line, the message it must match and its values in the order they stand. The
// awkward rows are those where separator and value share characters: "::1::47001" must split into
// "::1" and "47001", and the last dash of "---3" is the sign of -3. A known message with more text
// after it must not match.
TEST(LogMatch, LinesAndTheirValues) {
    struct Case {
        const char* line;
        LogId id;
        std::vector<std::string> args;
    } cases[] = {
        {"connect_normal::IP=127.0.0.1:47001, 0, 0",
         LogId::ConnectAttempt,
         {"127.0.0.1", "47001", "0", "0"}},
        {"connect porta ( ::1:47001 ) ... ... success , 1",
         LogId::PortalConnected,
         {"::1", "47001", "1"}},
        {"connect_normal failed: ::1::47001, 1, 111, -1",
         LogId::ConnectFailed,
         {"::1", "47001", "1", "111", "-1"}},
        {"query system center code .. ... fail: 4110", LogId::ResolveFailed, {"4110"}},
        {"MORV_Decode ... ... fail errorcode---3", LogId::KeyDecodeFailed, {"-3"}},
        {"connect portal ... ...", LogId::PortalConnectBegin, {}},
        {"connect portal ... ... and more", LogId::Other, {}},
        {"some other line", LogId::Other, {}},
    };
    for (const Case& c : cases) {
        const LogMatch m = matchLogLine(c.line);
        EXPECT_EQ(static_cast<int>(c.id), static_cast<int>(m.id)) << c.line;
        // For a line that matches no message, only the id is checked.
        if (c.id != LogId::Other) {
            EXPECT_EQ(c.args, m.args) << c.line;
        }
    }
}

TEST(LogMatch, ALineCutAtItsBufferStillMatches) {
    // A 128-byte buffer keeps 127 characters of the lookup's answer line.
    std::string line = "query switch ( use for query system center code ) answer : A|9000|";
    // The text so far has 66 characters, so 61 are added to reach 127; the last byte of the buffer
    // is the terminating zero. The cut falls inside the answer, so the match cannot depend on how
    // the line ends.
    line += std::string(127 - line.size(), 'x');
    EXPECT_EQ(static_cast<int>(LogId::LookupAnswer), static_cast<int>(matchLogLine(line).id));
}

namespace {

// Stamps follow from position alone: the first message is at 5 ms, the fourth at 20. Inserting a
// message therefore shifts all later ones, and with them any duration a test expects.
std::vector<StampedLine> stamped(const std::vector<std::string>& messages) {
    std::vector<StampedLine> out;
    long ms = 0;
    for (const std::string& m : messages) out.push_back({ms += 5, "7", m});
    return out;
}

}  // namespace

// The portal refuses the connection, so the lookup fails with 4110, and the gateway list, which
// needs the centre code, with 4111. The explanation must lead back from the centre-code error to
// the first cause: 4110 is 0x100E, the connection error.
TEST(CallStory, ANewCustomerBehindARefusingPortal) {
    const std::vector<StampedLine> lines = stamped({
        "PortalAddrs.addr[0]...127.0.0.1:47009, speed:0, 0",
        "QURO_GetSwitchList() ... ...",
        "get system center code from local...not exist",
        "query system center code ... ...",
        "connect portal ... ...",
        "connect_normal::IP=127.0.0.1:47009, 0, 0",
        "connect_normal::connect getsockopt error:111",
        "connect_normal failed: 127.0.0.1::47009, 0, 111, -1",
        "connect portal ... fail",
        "query system center code .. ... fail: 4110",
        "query switch list from portal .. ... fail: 4111",
    });
    const CallStory story = readCallStory(lines, 3000);
    // Two requests failed but only one connection was tried: the list's failure has no connect
    // line of its own.
    ASSERT_EQ(1u, story.conversations.size());
    EXPECT_EQ("connection", story.conversations[0].step);
    EXPECT_EQ(Purpose::Lookup, story.conversations[0].purpose);
    const Explanation e = explainFailure(QURO_ERR_CENTER_CODE, story, "/w/801");
    ASSERT_EQ(2u, e.lines.size());
    EXPECT_NE(std::string::npos, e.lines[0].find("no centre-code file /w/801 yet"));
    EXPECT_NE(std::string::npos, e.lines[0].find("ended with 0x100E QURO_ERR_CONNECT"));
    EXPECT_NE(std::string::npos,
              e.lines[1].find("portal 127.0.0.1:47009 (centre-code lookup): connection refused"));
    EXPECT_EQ(5, e.exitStatus);  // the connection class, not the centre code's
}

TEST(CallStory, LinesOfOtherThreadsAreNotTheCall) {
    // Not const, since a line of thread "9" is put in below, between thread "7"'s connection
    // attempt and its success, where it could pass for a second try of the same conversation.
    std::vector<StampedLine> lines = stamped({
        "QURO_GetSwitchList() ... ...",
        "connect portal ... ...",
        "connect_normal::IP=127.0.0.1:47001, 0, 0",
        "connect porta ( 127.0.0.1:47001 ) ... ... success , 0",
    });
    // A speed-probe worker still writing during the call.
    lines.insert(lines.begin() + 3, {12, "9", "connect_normal::IP=10.9.9.9:1, 0, 0"});
    const CallStory story = readCallStory(lines, 3000);
    // Had the other thread's line been taken in, there would be a second try or conversation, or
    // its address would stand here.
    ASSERT_EQ(1u, story.conversations.size());
    ASSERT_EQ(1u, story.conversations[0].tries.size());
    EXPECT_EQ("127.0.0.1:47001", story.conversations[0].address);
}

// Tells a whole successful call, with the centre code read from a file, so the one conversation is
// for the gateway list. The log writes the IPv6 address as "::1:47001"; the story must put it in
// brackets to set the port apart.
TEST(CallStory, VerboseLinesNameTheServerAndTheCode) {
    const std::vector<StampedLine> lines = stamped({
        "PortalAddrs.addr[0]...::1:47001, speed:3, 1",
        "QURO_GetSwitchList() ... ...",
        "get system center code from local .. ... success! SystemCenterCode: 01",
        "connect portal ... ...",
        "connect porta ( ::1:47001 ) ... ... success , 0",
        "query switch ( systemCentercode: 01 ) to portal ( ::1:47001 ) request : R|9000|",
        "query switch ( systemCentercode: 01 ) to portal ( ::1:47001 ) answer : "
        "A|9000|801|01|Y|0|||||||||||2|a|||s|",
        "close connect porta ( ::1:47001 ) ... ... success",
        "query switch list from portal ! switch number: 2",
    });
    // The 4 and 9 reappear as the start-up and query times, so those do not come from the stamps.
    // The portal's 20 ms equals the span from its connect line, the fourth at 20 ms, to its close
    // line, the eighth at 40 ms.
    const std::vector<std::string> out = describeCall(readCallStory(lines, 3000), "/w/801", 4, 9);
    const std::vector<std::string> want = {
        ";; start-up: 4 ms; portals fastest first: [::1]:47001 (speed 3)",
        ";; portal [::1]:47001 (gateway list): 2 gateways listed for centre 01 (20 ms)",
        ";; centre code 01: from the file /w/801",
        ";; SERVER: portal [::1]:47001",
        ";; Query time: 9 msec",
    };
    // The whole list is compared, so an extra line or a changed order fails too.
    EXPECT_EQ(want, out);
}
