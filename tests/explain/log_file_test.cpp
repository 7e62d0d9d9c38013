// The run log as the explanation reads it (explain/log_file.h): a regular
// file's last `cap` bytes at most, in a string whose room stays within
// cap + slack.
#include <gtest/gtest.h>

#include <string>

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
