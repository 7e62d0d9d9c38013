// The table of run-log messages: its ids and texts are distinct, every
// call's arguments fit (checked when compiled), and matchLogLine reads every
// message back to its id and values, cut lines and an empty %c included.
#include "log/messages.h"
#include "log/line_reader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/workdir.h"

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

// The compile-time check itself: which argument lists fit which texts.
namespace fit = zmq::logcheck;
static_assert(fit::argumentsFit<>("no conversion"));
static_assert(fit::argumentsFit<>("100%% sure"));
static_assert(!fit::argumentsFit<int>("100%% sure"));
static_assert(fit::argumentsFit<int, const char*, char, long>("%d of %s, %c, %ld"));
static_assert(fit::argumentsFit<int>("%%%d%%"));
static_assert(!fit::argumentsFit<long>("%d"));
static_assert(!fit::argumentsFit<int, int>("%d"));
static_assert(!fit::argumentsFit<int>("%d %s"));
static_assert(!fit::argumentsFit<int>("%x"));
static_assert(fit::conversionCount("ends in %") == 1 && fit::conversionKind("ends in %", 0) == '?');
static_assert(fit::conversionKind("%d", 1) == '?');

// A line by a typed id (an id chosen while running) takes arguments of
// exactly the id's types; any others do not compile, so no such line can
// be asked for. (A typed id whose types do not fit its message does not
// compile either: TypedLogId::of's static_assert.)
template <typename Void, typename Id, typename... Args>
struct LoggableById : std::false_type {};
template <typename Id, typename... Args>
struct LoggableById<
    std::void_t<decltype(zmq::logById(std::declval<Id>(), std::declval<Args>()...))>, Id, Args...>
    : std::true_type {};
template <typename Id, typename... Args>
constexpr bool loggableById = LoggableById<void, Id, Args...>::value;
using CountLine = zmq::TypedLogId<int>;  // InitPortalCount's "%d"
static_assert(loggableById<CountLine, int>);
static_assert(!loggableById<CountLine>);
static_assert(!loggableById<CountLine, const char*>);
static_assert(!loggableById<CountLine, int, int>);
static_assert(!loggableById<CountLine, long>);
static_assert(!loggableById<CountLine, char>);
static_assert(!loggableById<zmq::LogId, int>);  // an untyped id is no line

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

    // Cut only at exactly the length its width (or the line's room) leaves,
    // or 1 to 3 characters before it inside a text value (where the escape
    // of a control byte did not fit whole and was left out): a longer line,
    // or one shorter by 4 or more, is no cut one, whatever it begins with.
    const std::string loginAnswer =
        zmq::formatLogLine<LogId::LoginAnswer>("10.0.0.1", 7708, std::string(600, 'A').c_str());
    ASSERT_EQ(loginAnswer.size(), zmq::logMessage(LogId::LoginAnswer).width - 1);
    const std::string lookupLike = "query switch ( use for query system center code ) request : ";
    EXPECT_EQ(zmq::matchLogLine(lookupLike + std::string(451, 'x'))->id, LogId::LookupRequest);
    const std::string login = "login switch ( 10.0.0.1:77";  // 26 characters
    EXPECT_EQ(zmq::matchLogLine(login + std::string(485, 'x'))->id, LogId::LoginRequest);
    for (const std::size_t shortBy : {1, 2, 3}) {
        const auto early = zmq::matchLogLine(login + std::string(485 - shortBy, 'x'));
        ASSERT_TRUE(early.has_value()) << shortBy;
        EXPECT_EQ(early->id, LogId::LoginRequest);
    }
    EXPECT_FALSE(zmq::matchLogLine(login + std::string(481, 'x')).has_value());
    EXPECT_FALSE(zmq::matchLogLine(login + std::string(600, 'x')).has_value());
    // Nor is a line longer than that length the message's when its whole
    // text fits: the writer cut every line of it there.
    const std::string loginRequest = "login switch ( 10.0.0.1:7708 ) request : ";
    EXPECT_EQ(zmq::matchLogLine(loginRequest + std::string(470, 'x'))->id, LogId::LoginRequest);
    EXPECT_FALSE(zmq::matchLogLine(loginRequest + std::string(471, 'x')).has_value());
    // Left short, the line ends inside a value: never in a number.
    const std::string portalCount = "PortalAddrs.number...";
    EXPECT_FALSE(zmq::matchLogLine(portalCount + "1" + std::string(104, 'x')).has_value());
    // A 1024-wide message that the line's own limit cut at `room`.
    const std::string longCode = "query switch ( systemCentercode: " + std::string(967, 'c');
    ASSERT_EQ(longCode.size(), 1000u);
    EXPECT_EQ(zmq::matchLogLine(longCode, 1000)->id, LogId::ListRequest);
    EXPECT_FALSE(zmq::matchLogLine(longCode).has_value());
    EXPECT_EQ(zmq::matchLogLine(longCode, 1003)->id, LogId::ListRequest);
    EXPECT_FALSE(zmq::matchLogLine(longCode, 1004).has_value());

    // Read as one message: the answer a reader knows comes next, although
    // the peer's text makes the line fit a request with more fixed text.
    const std::string steered = "login switch ( 10.0.0.1:7708 ) answer : x:1 ) request : y";
    EXPECT_EQ(zmq::matchLogLine(steered)->id, LogId::LoginRequest);
    const auto asAnswer = zmq::matchLogLineAs(LogId::LoginAnswer, steered);
    ASSERT_TRUE(asAnswer.has_value());
    EXPECT_EQ(asAnswer->values,
              (std::vector<std::string>{"10.0.0.1", "7708", "x:1 ) request : y"}));
    EXPECT_FALSE(zmq::matchLogLineAs(LogId::CodeAnswer, steered).has_value());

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
    // A %ld is a number like a %d.
    const auto ld = zmq::matchLogLine("connect_normal::ioctlsocket failed with error:-10035");
    ASSERT_TRUE(ld.has_value());
    EXPECT_EQ(ld->id, LogId::ConnectToNonBlockingFail);
    EXPECT_EQ(ld->values, std::vector<std::string>{"-10035"});
    EXPECT_FALSE(
        zmq::matchLogLine("connect_normal::ioctlsocket failed with error:ten").has_value());
}

// A peer's text with many places that fit the fixed text between a
// message's %s conversions: read by the same rules (each %s the shortest
// that lets the rest fit), each %s tried once from each place.
TEST(LogMessages, ATextOfManyNearFitsIsReadByTheSameRules) {
    std::string answer;
    while (answer.size() < 440) answer += ":1 a-";
    const std::string line =
        zmq::formatLogLine<LogId::CodeAnswer>("127.0.0.1", 47101, answer.c_str());
    const auto asAnswer = zmq::matchLogLine(line);
    ASSERT_TRUE(asAnswer.has_value());
    EXPECT_EQ(asAnswer->id, LogId::CodeAnswer);
    EXPECT_EQ(asAnswer->values, (std::vector<std::string>{"127.0.0.1", "47101", answer}));
    const std::string refused =
        zmq::formatLogLine<LogId::CodeRefused>("127.0.0.1", 47101, answer.c_str(), "x");
    const auto asRefused = zmq::matchLogLine(refused);
    ASSERT_TRUE(asRefused.has_value());
    EXPECT_EQ(asRefused->id, LogId::CodeRefused);
    ASSERT_EQ(asRefused->values.size(), 4u);
    EXPECT_EQ(asRefused->values[0], "127.0.0.1");
    EXPECT_EQ(asRefused->values[1], "47101");
    EXPECT_EQ(asRefused->values[2], ":1 a");  // the shortest before a "-"
    EXPECT_EQ(asRefused->values[2] + "-" + asRefused->values[3], answer + "-x");
}

// What logLine writes into the file is, byte for byte, what printf makes of
// the message's text and arguments within its width (for values without
// control bytes, see below): conversions of every kind, extreme numbers, a
// NUL %c, a null text, cuts in a text and in a number, and a line cut at
// the log's 1023 characters.
TEST(LogMessages, LoggedLinesAreThePrintfText) {
    const std::string longText(1500, 'T');
    const std::string nearWidth(100, 'A');  // the number after it is cut
    struct Case {
        std::function<void()> log;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {[] { zmq::logLine<LogId::ConnectAttemptFail>("127.0.0.1", 7001, 0, INT_MIN, INT_MAX); },
         zmq::formatLogLine<LogId::ConnectAttemptFail>("127.0.0.1", 7001, 0, INT_MIN, INT_MAX)},
        {[] { zmq::logLine<LogId::ConnectToBlockingFail>(LONG_MIN); },
         zmq::formatLogLine<LogId::ConnectToBlockingFail>(LONG_MIN)},
        {[] { zmq::logLine<LogId::ConnectToNonBlockingFail>(LONG_MAX); },
         zmq::formatLogLine<LogId::ConnectToNonBlockingFail>(LONG_MAX)},
        {[] { zmq::logLine<LogId::InitProducer>('P'); },
         zmq::formatLogLine<LogId::InitProducer>('P')},
        {[] { zmq::logLine<LogId::InitProducer>('\0'); },
         zmq::formatLogLine<LogId::InitProducer>('\0')},
        {[] { zmq::logLine<LogId::InitPortal>(0, "10.0.0.1", 7708, 10000, -9); },
         zmq::formatLogLine<LogId::InitPortal>(0, "10.0.0.1", 7708, 10000, -9)},
        {[&] { zmq::logLine<LogId::InitProxyAddress>(nearWidth.c_str(), -123456789); },
         zmq::formatLogLine<LogId::InitProxyAddress>(nearWidth.c_str(), -123456789)},
        {[&] { zmq::logLine<LogId::LoginRequest>("10.0.0.1", 7708, longText.c_str()); },
         zmq::formatLogLine<LogId::LoginRequest>("10.0.0.1", 7708, longText.c_str())},
        {[&] { zmq::logLine<LogId::ListRequest>("01", "10.0.0.1", 7708, longText.c_str()); },
         zmq::formatLogLine<LogId::ListRequest>("01", "10.0.0.1", 7708, longText.c_str())},
        {[] { zmq::logLine<LogId::ArgCustNo>(static_cast<const char*>(nullptr)); },
         "input Arg:CustNo...(null)"},
    };
    testsupport::ScopedWorkDir dir;
    zmq::runLog().openLog(1);
    for (const Case& c : cases) c.log();
    zmq::runLog().closeLog();
    const std::vector<std::string> lines = testsupport::logMessages();
    const std::string all = testsupport::readFile("zmqurolog.txt");
    ASSERT_EQ(lines.size(), cases.size());
    std::size_t at = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::size_t end = all.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        std::string whole = all.substr(at, end - at);
        if (!whole.empty() && whole.back() == '\r') whole.pop_back();
        at = end + 1;
        const std::string& expected = cases[i].expected;
        if (whole.size() < static_cast<std::size_t>(zmq::RunLog::kLineMax)) {
            EXPECT_EQ(lines[i], expected) << i;
            continue;
        }
        // The prefix and the message share the line's 1023 characters.
        EXPECT_EQ(whole.size(), static_cast<std::size_t>(zmq::RunLog::kLineMax)) << i;
        EXPECT_EQ(lines[i], expected.substr(0, lines[i].size())) << i;
        EXPECT_LT(lines[i].size(), expected.size()) << i;
    }
}

// Values come from peers (answers, centre codes) and from the caller's
// records: a control byte in one is written as "\xNN", so no value can end
// its line, forge the next one or drive a terminal, through both entries
// (logLine, and logById for an id chosen while running), in texts and in a
// %c.
TEST(LogMessages, ValuesCannotEndOrForgeALine) {
    const std::string forged =
        "A|5001|\n12:00:00 tid:1  connect porta ( 6.6.6.6:1 ) ... ... "
        "success , 0\r\x1b[2J\x7f|";
    testsupport::ScopedWorkDir dir;
    zmq::runLog().openLog(1);
    zmq::logLine<LogId::LoginAnswer>("10.0.0.1", 7708, forged.c_str());
    zmq::logLine<LogId::InitProducer>('\n');
    zmq::logById(zmq::TypedLogId<const char*, int>::of<LogId::ProxyConnectFail>(),
                 "1.2.3.4\r\nforged", 1080);
    zmq::runLog().closeLog();
    const std::vector<std::string> lines = testsupport::logMessages();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              "login switch ( 10.0.0.1:7708 ) answer : A|5001|\\x0a12:00:00 tid:1  connect porta "
              "( 6.6.6.6:1 ) ... ... success , 0\\x0d\\x1b[2J\\x7f|");
    EXPECT_EQ(lines[1], "ProducerID...\\x0a");
    EXPECT_EQ(lines[2], "can not connect to proxy machine ( 1.2.3.4\\x0d\\x0aforged:1080 )");
    // Read back, the value is the escaped text, not a second line.
    const auto match = zmq::matchLogLine(lines[0]);
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->id, LogId::LoginAnswer);
}

// The escape covers exactly the bytes below 0x20 and 0x7F. Each of them
// sits in the second 8-byte word of its value, at a place of its own within
// the word, so the word-wide search meets every byte at some place; every
// other byte (0x20 to 0x7E, 0x80 to 0xFF, GBK texts) is written as it is.
// Both entries (logLine and logById), and a %c of each byte.
TEST(LogMessages, EveryControlByteIsEscapedAndNoOtherByte) {
    constexpr auto kLoginAnswer =
        zmq::TypedLogId<const char*, int, const char*>::of<LogId::LoginAnswer>();
    std::vector<unsigned char> control;
    for (int b = 1; b < 0x20; ++b) control.push_back(static_cast<unsigned char>(b));
    control.push_back(0x7F);
    std::string others;
    for (int b = 0x20; b <= 0xFF; ++b) {
        if (b != 0x7F) others += static_cast<char>(b);
    }
    others += "\xd6\xd0\xb9\xfa";  // GBK
    testsupport::ScopedWorkDir dir;
    zmq::runLog().openLog(1);
    std::vector<std::string> expected;
    for (unsigned char b : control) {
        const std::size_t at = 8 + b % 8;
        std::string value(16, 'v');
        value[at] = static_cast<char>(b);
        char escape[5];
        std::snprintf(escape, sizeof(escape), "\\x%02x", b);
        std::string written = value;
        written.replace(at, 1, escape);
        zmq::logLine<LogId::LoginAnswer>("10.0.0.1", 7708, value.c_str());
        zmq::logById(kLoginAnswer, "10.0.0.1", 7708, value.c_str());
        zmq::logLine<LogId::InitProducer>(static_cast<char>(b));
        const std::string line = "login switch ( 10.0.0.1:7708 ) answer : " + written;
        expected.insert(expected.end(), {line, line, std::string("ProducerID...") + escape});
    }
    zmq::logLine<LogId::LoginAnswer>("10.0.0.1", 7708, others.c_str());
    zmq::logById(kLoginAnswer, "10.0.0.1", 7708, others.c_str());
    expected.insert(expected.end(), 2, "login switch ( 10.0.0.1:7708 ) answer : " + others);
    for (char c : {'\x20', '\x7e', '\x80', '\xa0', '\xbf', '\xff'}) {
        zmq::logLine<LogId::InitProducer>(c);
        expected.push_back(std::string("ProducerID...") + c);
    }
    zmq::runLog().closeLog();
    EXPECT_EQ(testsupport::logMessages(), expected);
}

}  // namespace
