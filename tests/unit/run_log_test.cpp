// The run log: line format, on/off, cut length, safety across threads, the
// registered log.
#include "log/run_log.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "log/line_reader.h"
#include "log/messages.h"
#include "support/special_file.h"
#include "support/workdir.h"

namespace {

using testsupport::logMessages;
using testsupport::readFile;
using testsupport::ScopedWorkDir;

TEST(RunLog, LineFormat) {
    ScopedWorkDir dir;
    zmq::RunLog log;
    log.openLog(1);
    log.writeLine("hello world");
    log.writeLine("");
    log.writeLine(nullptr);
    log.writeLine("ends in a line feed\n");
    log.closeLog();
    auto lines = testsupport::logLines();
    ASSERT_EQ(lines.size(), 4u);
    std::regex stamp(R"(^\d\d:\d\d:\d\d tid:-?\d+  )");
    EXPECT_TRUE(std::regex_search(lines[0], stamp)) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - 13), "  hello world");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 2), "  ");
    EXPECT_EQ(lines[3], "");
    EXPECT_NE(lines[0].find("tid:" + std::to_string(plat::currentThreadId()) + "  "),
              std::string::npos);
}

// Every field of the prefix at values of one and of two digits, and the
// thread identifier at its extremes.
TEST(RunLog, PrefixHasTwoDigitFields) {
    struct Case {
        int h, m, s, tid;
        const char* text;
    } const cases[] = {
        {9, 5, 7, 812, "09:05:07 tid:812  "},    {0, 0, 0, 0, "00:00:00 tid:0  "},
        {10, 10, 10, 10, "10:10:10 tid:10  "},   {23, 59, 59, 7, "23:59:59 tid:7  "},
        {12, 34, 56, 99, "12:34:56 tid:99  "},   {19, 40, 21, INT_MAX, "19:40:21 tid:2147483647  "},
        {1, 20, 9, -123, "01:20:09 tid:-123  "}, {20, 9, 31, INT_MIN, "20:09:31 tid:-2147483648  "},
    };
    for (const Case& c : cases) {
        char out[64];
        const std::size_t n = zmq::formatLinePrefix(out, c.h, c.m, c.s, c.tid);
        EXPECT_EQ(std::string(out, n), c.text);
    }
}

// A written line's prefix is the local time of day when it was written:
// taken before and after the line, one of the two readings is its time.
TEST(RunLog, PrefixIsTheTimeOfTheLine) {
    ScopedWorkDir dir;
    zmq::RunLog log;
    log.openLog(1);
    const auto now = [] {
        int h = 0, m = 0, s = 0;
        plat::localTimeOfDay(&h, &m, &s);
        char text[16];
        std::snprintf(text, sizeof(text), "%02d:%02d:%02d", h, m, s);
        return std::string(text);
    };
    const std::string before = now();
    log.writeLine("now");
    const std::string after = now();
    log.closeLog();
    const auto lines = testsupport::logLines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string stamp = lines[0].substr(0, 8);
    EXPECT_TRUE(stamp == before || stamp == after) << stamp << " not " << before << " or " << after;
    EXPECT_EQ(lines[0].substr(8), " tid:" + std::to_string(plat::currentThreadId()) + "  now");
}

TEST(RunLog, LongMessageIsCutTo1023Characters) {
    ScopedWorkDir dir;
    zmq::RunLog log;
    log.openLog(1);
    log.writeLine(std::string(2000, 'x').c_str());
    log.closeLog();
    auto lines = testsupport::logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 1023u);
}

// Fills the stack below the caller with `byte`, so that a byte of a line
// the writer reserves but never writes shows in the file as that byte.
[[gnu::noinline]] void fillStack(unsigned char byte) {
    volatile unsigned char area[32768];
    for (std::size_t i = 0; i < sizeof(area); ++i) area[i] = byte;
}

// A value's control byte is written as its four-character escape or, where
// the four do not fit before the line's cut, not at all: the line ends after
// the last whole character before it, and nothing follows (neither the rest
// of the value nor the message's text after it). Cut by a message's width
// (ArgCustNo: 128, so 127 characters) and by the line's own 1023 (ListAnswer,
// whose answer comes last); the stack is filled first, so a byte reserved
// but never written would show.
TEST(RunLog, AnEscapeThatDoesNotFitIsLeftOutWhole) {
    const std::string custFixed = "input Arg:CustNo...";  // 19 characters of 127
    std::string prefix(64, '\0');
    prefix.resize(zmq::formatLinePrefix(&prefix[0], 0, 0, 0, plat::currentThreadId()));
    const std::string answerFixed =
        zmq::formatLogLine<zmq::LogId::ListAnswer>("01", "10.0.0.1", 7708, "");
    const std::size_t answerRoom = zmq::RunLog::kLineMax - prefix.size() - answerFixed.size();
    struct Case {
        bool answer;          // ListAnswer (the line's cut), else ArgCustNo (the width's)
        std::size_t before;   // characters of the value before its control byte
        const char* written;  // what is left of the escape and the value's rest
    };
    const std::size_t custRoom = 127 - custFixed.size();
    const Case cases[] = {
        {false, custRoom - 5, "\\x1bZ"},  // the escape and one more character
        {false, custRoom - 4, "\\x1b"},   // the escape fits exactly
        {false, custRoom - 3, ""},       {false, custRoom - 2, ""},  {false, custRoom - 1, ""},
        {false, custRoom, ""},  // the control byte lies beyond the cut
        {true, answerRoom - 4, "\\x0d"}, {true, answerRoom - 3, ""}, {true, answerRoom - 2, ""},
        {true, answerRoom - 1, ""},
    };
    ScopedWorkDir dir;
    zmq::runLog().openLog(1);
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        const std::string value = std::string(c.before, 'v') + (c.answer ? "\r" : "\x1b") + "Z|";
        fillStack('#');
        if (c.answer) {
            zmq::logLine<zmq::LogId::ListAnswer>("01", "10.0.0.1", 7708, value.c_str());
            expected.push_back(answerFixed + std::string(c.before, 'v') + c.written);
        } else {
            zmq::logLine<zmq::LogId::ArgCustNo>(value.c_str());
            expected.push_back(custFixed + std::string(c.before, 'v') + c.written);
        }
    }
    zmq::runLog().closeLog();
    const std::vector<std::string> lines = logMessages();
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(readFile("zmqurolog.txt").find('#'), std::string::npos);
    // Shorter than the cut by the escape left out, each line still reads
    // back as its message (as a reader that knows which one comes reads it:
    // a cut line fits other messages too).
    for (std::size_t i = 0; i < lines.size() && i < std::size(cases); ++i) {
        const zmq::LogId id = cases[i].answer ? zmq::LogId::ListAnswer : zmq::LogId::ArgCustNo;
        const auto match = zmq::matchLogLineAs(id, lines[i], zmq::RunLog::kLineMax - prefix.size());
        ASSERT_TRUE(match.has_value()) << i;
        EXPECT_EQ(match->values.back(),
                  lines[i].substr((cases[i].answer ? answerFixed : custFixed).size()));
    }
}

TEST(RunLog, OffWritesNothingAndCreatesNoFile) {
    ScopedWorkDir dir;
    zmq::RunLog log;
    log.openLog(0);
    log.writeLine("dropped");
    log.closeLog();
    EXPECT_FALSE(testsupport::fileExists("zmqurolog.txt"));
}

// A run log of that name that is no regular file: a FIFO (whose plain open
// would wait for a reader for ever, in QURO_InitInstance under the API
// lock), a link to a device, a directory. The log stays off and writes
// nothing; the open returns at once and leaves the special file as it was.
TEST(RunLog, SpecialFilesLeaveTheLogOff) {
    for (const testsupport::SpecialFile& c : testsupport::kSpecialFiles) {
        SCOPED_TRACE(c.name);
        ScopedWorkDir dir;
        if (!testsupport::makeSpecialFile(c, "zmqurolog.txt")) continue;
        const auto before = std::filesystem::symlink_status("zmqurolog.txt").type();
        zmq::RunLog log;
        bool on = true;
        EXPECT_TRUE(testsupport::returnsWithin(10, "zmqurolog.txt", [&] {
            log.openLog(1);
            on = log.isOn();
            log.writeLine("dropped");
        })) << "the open waited on the file";
        EXPECT_FALSE(on);
        log.closeLog();
        EXPECT_TRUE(std::filesystem::symlink_status("zmqurolog.txt").type() == before);
    }
}

TEST(RunLog, ReopenEmptiesTheFileAndWritesAfterCloseAreDropped) {
    ScopedWorkDir dir;
    zmq::RunLog log;
    log.openLog(1);
    log.writeLine("first run");
    log.closeLog();
    log.writeLine("after close");
    log.openLog(1);
    log.writeLine("second run");
    log.closeLog();
    EXPECT_EQ(logMessages(), std::vector<std::string>{"second run"});
}

// Six writers of 300 lines each, 100 bytes of one letter a line; with
// `reopen`, the log is closed and opened 20 times while they write.
// Returns the lines the file holds at the end, each checked whole.
std::size_t writeFromSixThreads(bool reopen) {
    zmq::RunLog log;
    log.openLog(1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&log, t] {
            std::string msg(100, static_cast<char>('a' + t));
            for (int i = 0; i < 300; ++i) log.writeLine(msg.c_str());
        });
    }
    // No write may reach a closed stream.
    for (int i = 0; reopen && i < 20; ++i) {
        log.closeLog();
        log.openLog(1);
    }
    for (auto& t : threads) t.join();
    log.closeLog();
    const std::vector<std::string> lines = logMessages();
    for (const std::string& m : lines) {
        EXPECT_EQ(m.size(), 100u);
        EXPECT_EQ(m.find_first_not_of(m[0]), std::string::npos);
    }
    return lines.size();
}

TEST(RunLog, ThreadsNeverInterleaveAndCloseIsSafe) {
    ScopedWorkDir dir;
    // Every line lands, and whole.
    EXPECT_EQ(writeFromSixThreads(false), 6u * 300u);
    // Closed and reopened meanwhile (each opening empties the file): what
    // lands is whole.
    writeFromSixThreads(true);
}

// Lines go to the log registered last while its registration lasts, then
// to the one registered before it (the library's, in this program), by
// both entries. (A line whose arguments do not fit its message does not
// compile: log_messages_test.cpp.)
TEST(RunLog, LinesGoToTheRegisteredLog) {
    ScopedWorkDir dir;
    zmq::RunLog* const before = &zmq::runLog();
    zmq::RunLog mine;
    {
        const zmq::RunLogRegistration registration(mine);
        EXPECT_EQ(&zmq::runLog(), &mine);
        mine.openLog(1);
        zmq::logLine<zmq::LogId::InitProxyType>(5);
        zmq::logById(zmq::TypedLogId<int>::of<zmq::LogId::InitPortalCount>(), 2);
        mine.closeLog();
    }
    EXPECT_EQ(&zmq::runLog(), before);
    EXPECT_EQ(logMessages(),
              (std::vector<std::string>{"ProxyInfo.type...5", "PortalAddrs.number...2"}));
}

}  // namespace
