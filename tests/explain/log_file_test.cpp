// The run log as the explanation reads it (explain/log_file.h): a regular
// file's last `cap` bytes at most, in a string whose room stays within
// cap + slack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "explain/log_file.h"
#include "support/workdir.h"

using quroexplain::LogFileState;
using quroexplain::readLogFile;

namespace {

// Whole lines of the library's form up to at least `size` bytes.
std::string linesOf(std::size_t size) {
    std::string text;
    while (text.size() < size) text += "09:05:07 tid:7  connect portal ... ...\n";
    return text;
}

}  // namespace

// Read a chunk at a time, the text is not left to double its room by
// itself: room for what the file claims and the slack is taken once.
TEST(LogFile, TheTextsRoomStaysWithinTheCapAndSlack) {
    testsupport::ScopedWorkDir dir;
    const std::string body = linesOf(300 * 1024);
    testsupport::writeFile("zmqurolog.txt", body);
    const auto log = readLogFile("zmqurolog.txt", 320 * 1024, 16 * 1024);
    ASSERT_EQ(LogFileState::Read, log.state);
    EXPECT_EQ(body, log.text);
    EXPECT_LE(log.text.capacity(), 336u * 1024);
}

// A read that begins within the file (its last `cap` bytes) begins inside a
// line unless the byte before it ends one: the rest of that line is no line
// of the log. Here it would read as a restoral of thread 7.
TEST(LogFile, AReadFromWithinTheFileSkipsTheRestOfItsFirstLine) {
    testsupport::ScopedWorkDir dir;
    const std::string inner = "09:05:07 tid:7  QURO_RestoralContext() ... ...\n";
    const std::string first = "09:05:07 tid:1  login switch ( 10.0.0.1:7708 ) answer : x" + inner;
    const std::string last = "09:05:07 tid:7  connect portal ... ...\n";
    testsupport::writeFile("zmqurolog.txt", first + last);
    struct Case {
        std::size_t cap;
        std::string text;
    };
    const std::vector<Case> cases = {
        {inner.size() + last.size(), last},          // inside the first line
        {first.size() + last.size(), first + last},  // the whole file
        {last.size(), last},                         // the byte before ends a line
        {last.size() - 1, ""},                       // inside the last line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cap);
        const auto log = readLogFile("zmqurolog.txt", c.cap, 1024);
        ASSERT_EQ(LogFileState::Read, log.state);
        EXPECT_EQ(c.text, log.text);
    }
}

// After a copy-and-truncate rotation the library's next line follows a run
// of NUL bytes: a read that begins inside the run keeps that line.
TEST(LogFile, AReadFromWithinARunOfNulBytesKeepsTheLineAfterIt) {
    testsupport::ScopedWorkDir dir;
    const std::string lines = linesOf(200);
    testsupport::writeFile("zmqurolog.txt", std::string(4096, '\0') + lines);
    const auto log = readLogFile("zmqurolog.txt", lines.size() + 100, 1024);
    ASSERT_EQ(LogFileState::Read, log.state);
    EXPECT_EQ(lines, log.text);
}
