// The run log: line format, on/off, cut length, safety across threads.
#include "log/run_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/workdir.h"

namespace {

using testsupport::logMessages;
using testsupport::readFile;
using testsupport::ScopedWorkDir;

std::vector<std::string> rawLines() {
    std::string all = readFile("zmqurolog.txt");
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < all.size()) {
        std::size_t nl = all.find('\n', pos);
        std::string line = all.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        pos = nl + 1;
    }
    return out;
}

TEST(RunLog, LineFormat) {
    ScopedWorkDir dir;
    zmq::RunLog log;
    log.openLog(1);
    log.writeLine("hello world");
    log.writeLine("");
    log.writeLine(nullptr);
    log.writeLine("ends in a line feed\n");
    log.closeLog();
    auto lines = rawLines();
    ASSERT_EQ(lines.size(), 4u);
    std::regex stamp(R"(^\d\d:\d\d:\d\d tid:-?\d+  )");
    EXPECT_TRUE(std::regex_search(lines[0], stamp)) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - 13), "  hello world");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 2), "  ");
    EXPECT_EQ(lines[3], "");
    EXPECT_NE(lines[0].find("tid:" + std::to_string(plat::currentThreadId()) + "  "),
              std::string::npos);
}

TEST(RunLog, LongMessageIsCutTo1023Characters) {
    ScopedWorkDir dir;
    zmq::RunLog log;
    log.openLog(1);
    log.writeLine(std::string(2000, 'x').c_str());
    log.closeLog();
    auto lines = rawLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 1023u);
}

TEST(RunLog, OffWritesNothingAndCreatesNoFile) {
    ScopedWorkDir dir;
    zmq::RunLog log;
    log.openLog(0);
    log.writeLine("dropped");
    log.closeLog();
    EXPECT_FALSE(testsupport::fileExists("zmqurolog.txt"));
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

}  // namespace
