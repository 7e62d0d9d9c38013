// The table of run-log messages: its ids and texts are distinct, every
// call's arguments fit (checked when compiled), and matchLogLine reads every
// message back to its id and values, cut lines and an empty %c included.
#include "log/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using zmq::LogId;

TEST(LogMessages, IdsAndTextsAreDistinct) {
    std::set<std::string> names, texts;
    for (const zmq::LogMessage& m : zmq::kLogMessages) {
        EXPECT_TRUE(names.insert(m.name).second) << m.name;
        EXPECT_TRUE(texts.insert(m.text).second) << m.text;
        // A text with conversions is formatted: it needs its width.
        if (zmq::logcheck::conversionCount(m.text) > 0) {
            EXPECT_GT(m.width, 0u) << m.name;
        }
    }
    EXPECT_GE(zmq::kLogMessageCount, 100u);
}

// The message's text with one sample value per conversion, which go to
// `values`.
std::string sample(const zmq::LogMessage& m, std::vector<std::string>* values) {
    std::string line;
    int n = 0;
    for (const char* p = m.text; *p != '\0'; ++p) {
        if (*p != '%') {
            if (*p != '\n') line += *p;
            continue;
        }
        std::string v;
        if (p[1] == 's') v = "v" + std::to_string(n) + " x";
        if (p[1] == 'd') v = std::to_string(n % 2 ? -40 - n : 40 + n);
        if (p[1] == 'l') v = "12345", ++p;
        if (p[1] == 'c') v = "Q";
        ++p;
        ++n;
        line += v;
        values->push_back(v);
    }
    return line;
}

TEST(LogMessages, EveryMessageIsReadBack) {
    for (std::size_t i = 0; i < zmq::kLogMessageCount; ++i) {
        const zmq::LogMessage& m = zmq::kLogMessages[i];
        SCOPED_TRACE(m.name);
        std::vector<std::string> values;
        const std::string line = sample(m, &values);
        const auto match = zmq::matchLogLine(line);
        ASSERT_TRUE(match.has_value()) << line;
        EXPECT_EQ(static_cast<std::size_t>(match->id), i) << zmq::logMessage(match->id).name;
        EXPECT_EQ(match->values, values);
    }
}

TEST(LogMessages, FormattedLinesAreReadBack) {
    const std::string line =
        zmq::formatLogLine<LogId::ConnectAttemptFail>("127.0.0.1", 7001, 0, 111, -1);
    EXPECT_EQ(line, "connect_normal failed: 127.0.0.1::7001, 0, 111, -1");
    const auto match = zmq::matchLogLine(line);
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->id, LogId::ConnectAttemptFail);
    EXPECT_EQ(match->values, (std::vector<std::string>{"127.0.0.1", "7001", "0", "111", "-1"}));

    // The text of a "%s" may hold what the fixed text holds.
    const auto answer =
        zmq::matchLogLine("login switch ( 10.0.0.1:7708 ) answer : A|5001|801|Y|0| answer : x");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->id, LogId::LoginAnswer);
    EXPECT_EQ(answer->values,
              (std::vector<std::string>{"10.0.0.1", "7708", "A|5001|801|Y|0| answer : x"}));
}

TEST(LogMessages, CutLinesEmptyCharsAndStrangers) {
    // A request quoted in full runs past the width and is cut there.
    const std::string request(1500, 'R');
    const std::string cut =
        zmq::formatLogLine<LogId::ListRequest>("01", "10.0.0.1", 7708, request.c_str());
    EXPECT_EQ(cut.size(), zmq::logMessage(LogId::ListRequest).width - 1);
    const auto match = zmq::matchLogLine(cut);
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->id, LogId::ListRequest);
    ASSERT_EQ(match->values.size(), 4u);
    EXPECT_EQ(match->values[3], request.substr(0, match->values[3].size()));

    // An empty ProducerID ends its line after the fixed text.
    const std::string producer = zmq::formatLogLine<LogId::InitProducer>('\0');
    EXPECT_EQ(producer, "ProducerID...");
    const auto empty = zmq::matchLogLine(producer);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->id, LogId::InitProducer);
    EXPECT_EQ(empty->values, std::vector<std::string>{""});

    // The texts that end in a line feed are read without it.
    const auto finish = zmq::matchLogLine("InitInstance() ... ... finish");
    ASSERT_TRUE(finish.has_value());
    EXPECT_EQ(finish->id, LogId::InitEnd);

    EXPECT_FALSE(zmq::matchLogLine("").has_value());
    EXPECT_FALSE(zmq::matchLogLine("no such line").has_value());
    EXPECT_FALSE(zmq::matchLogLine("input Arg:SwitchType...two").has_value());
}

}  // namespace
