// The explanation library through its C interface: a run log written as the
// library writes it (this thread's lines and another's), read back into the
// record a terminal's program gets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "log/line_reader.h"
#include "platform/platform.h"
#include "zmquro.h"
#include "zmquro_explain.h"

using zmq::formatLogLine;
using zmq::LogId;

namespace {

// A run log of `lines` in a directory of its own; each message is written
// by this thread unless it begins with "other:".
class RunLogFile {
public:
    explicit RunLogFile(const std::vector<std::string>& lines) {
        dir_ = std::filesystem::temp_directory_path() /
               ("explain-test-" + std::to_string(plat::currentThreadId()) + "-" +
                std::to_string(++count_));
        std::filesystem::create_directories(dir_);
        std::FILE* f = std::fopen(path().c_str(), "wb");
        const std::string me = std::to_string(plat::currentThreadId());
        for (const std::string& l : lines) {
            const bool other = l.rfind("other:", 0) == 0;
            const std::string line = "09:05:07 tid:" + (other ? std::string("1") : me) + "  " +
                                     (other ? l.substr(6) : l) + "\r\n";
            std::fwrite(line.data(), 1, line.size(), f);
        }
        std::fclose(f);
    }
    ~RunLogFile() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string path() const { return (dir_ / "zmqurolog.txt").string(); }

private:
    static int count_;
    std::filesystem::path dir_;
};

int RunLogFile::count_ = 0;

struct Row {
    const char* name;
    std::vector<std::string> lines;
    std::int32_t code;
    std::int32_t cause;
    const char* peer;
    const char* step;
    const char* sentence;  // a part of it
};

std::vector<Row> rows() {
    const std::string g0 = "127.0.0.1", g1 = "127.0.0.2";
    return {
        {"a refused portal, new customer",
         {formatLogLine<LogId::ApiQueryBegin>(), formatLogLine<LogId::ArgCustNo>("801"),
          formatLogLine<LogId::ArgQryType>(0), formatLogLine<LogId::CodeFileMissing>(),
          formatLogLine<LogId::CodeQueryBegin>(), formatLogLine<LogId::PortalConnectBegin>(),
          formatLogLine<LogId::ConnectAttempt>("127.0.0.1", 47009, 0, 0),
          formatLogLine<LogId::ConnectAttemptFail>("127.0.0.1", 47009, 0, 111, -1),
          formatLogLine<LogId::PortalConnectFail>(), formatLogLine<LogId::CodeQueryFail>(0x100E),
          formatLogLine<LogId::QueryFail>(0x100F)},
         QURO_ERR_CENTER_CODE,
         QURO_ERR_CONNECT,
         "portal 127.0.0.1:47009",
         "connection",
         "(centre-code lookup): connection refused (nothing listens on that port"},
        {"two gateways refuse the login; the second's text reads as a request line",
         {formatLogLine<LogId::ApiRestoralBegin>(), formatLogLine<LogId::RestoralBegin>(),
          formatLogLine<LogId::GatewayConnectBegin>(),
          formatLogLine<LogId::GatewayConnected>(g0.c_str(), 47101, 0),
          formatLogLine<LogId::LoginRequest>(g0.c_str(), 47101, "R|5001||5001||P_zmquro|820|"),
          formatLogLine<LogId::LoginAnswer>(g0.c_str(), 47101, "A|5001|820|N|-7|locked|"),
          formatLogLine<LogId::LoginRefused>(g0.c_str(), 47101),
          formatLogLine<LogId::GatewayConnectBegin>(),
          formatLogLine<LogId::GatewayConnected>(g1.c_str(), 47102, 0),
          formatLogLine<LogId::LoginRequest>(g1.c_str(), 47102, "R|5001||5001||P_zmquro|820|"),
          formatLogLine<LogId::LoginAnswer>(g1.c_str(), 47102, "x:1 ) request : y"),
          formatLogLine<LogId::LoginRefused>(g1.c_str(), 47102),
          formatLogLine<LogId::RestoralEnd>()},
         QURO_ERR_LOGIN_REFUSED,
         QURO_ERR_LOGIN_REFUSED,
         "gateway 127.0.0.2:47102",
         "login",
         "the gateway refused the customer's login: no reason given"},
        {"a GBK refusal text, a CSI byte and a bidi override",
         {formatLogLine<LogId::ApiQueryBegin>(), formatLogLine<LogId::CodeFileFound>("01"),
          formatLogLine<LogId::PortalConnectBegin>(),
          formatLogLine<LogId::PortalConnected>("127.0.0.1", 47001, 0),
          formatLogLine<LogId::ListRequest>("01", "127.0.0.1", 47001, "R|9000|"),
          formatLogLine<LogId::ListAnswer>("01", "127.0.0.1", 47001,
                                           "A|9000|801|01|N|-9|\xcb\xf8\xb6\xa8\x9b"
                                           "2J\xe2\x80\xae|"),
          formatLogLine<LogId::PortalClosed>("127.0.0.1", 47001),
          formatLogLine<LogId::QueryFail>(0x1011)},
         QURO_ERR_PORTAL_REFUSED,
         QURO_ERR_PORTAL_REFUSED,
         "portal 127.0.0.1:47001",
         "gateway list",
         // 锁定, the CSI byte escaped, the UTF-8 bytes read as GBK pairs.
         "-9 \"\xe9\x94\x81\xe5\xae\x9a\\x9b"
         "2J"},
        {"another thread's call is not this thread's",
         {"other:" + formatLogLine<LogId::ApiQueryBegin>()},
         QURO_ERR_CONNECT,
         QURO_ERR_CONNECT,
         "",
         "",
         "the run log holds no call of this thread"},
    };
}

}  // namespace

TEST(ExplainApi, EveryRowOfTheTable) {
    for (const Row& r : rows()) {
        SCOPED_TRACE(r.name);
        const RunLogFile log(r.lines);
        QuroExplanation e;
        std::memset(&e, 0x5A, sizeof(e));
        ASSERT_EQ(0, QURO_ExplainLastCall(log.path().c_str(), r.code, &e));
        EXPECT_EQ(r.code, e.code);
        EXPECT_EQ(r.cause, e.cause);
        EXPECT_STREQ(r.peer, e.peer);
        EXPECT_STREQ(r.step, e.step);
        EXPECT_NE(nullptr, std::strstr(e.sentence, r.sentence)) << e.sentence;
        EXPECT_NE(nullptr, std::strstr(e.text, r.sentence)) << e.text;
        for (const char* p = e.text; *p != '\0'; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            EXPECT_TRUE(c >= 0x20 || c == '\n') << "control byte in the text";
        }
    }
}

TEST(ExplainApi, NoLogNullArgumentsAndAFullField) {
    QuroExplanation e;
    EXPECT_EQ(QURO_ERR_INVALID_ARGUMENT, QURO_ExplainLastCall(nullptr, 0, &e));
    EXPECT_EQ(QURO_ERR_INVALID_ARGUMENT, QURO_ExplainLastCall("zmqurolog.txt", 0, nullptr));
    ASSERT_EQ(0, QURO_ExplainLastCall("/no/such/dir/zmqurolog.txt", QURO_ERR_CONNECT, &e));
    EXPECT_EQ(0, e.found);
    EXPECT_NE(nullptr, std::strstr(e.sentence, "there is no run log"));

    // A refusal text of 340 GBK characters (1020 bytes in UTF-8) fills the
    // sentence, which is cut at the end of a UTF-8 character.
    std::string text;
    for (int i = 0; i < 340; ++i) text += "\xcb\xf8";
    const RunLogFile log({formatLogLine<LogId::ApiQueryBegin>(),
                          formatLogLine<LogId::PortalConnectBegin>(),
                          formatLogLine<LogId::PortalConnected>("127.0.0.1", 47001, 0),
                          formatLogLine<LogId::ListRequest>("01", "127.0.0.1", 47001, "R|"),
                          formatLogLine<LogId::ListAnswer>(
                              "01", "127.0.0.1", 47001, ("A|9000|||N|-9|" + text + "|").c_str())});
    ASSERT_EQ(0, QURO_ExplainLastCall(log.path().c_str(), QURO_ERR_PORTAL_REFUSED, &e));
    EXPECT_EQ(1, e.found);
    EXPECT_STREQ("QURO_GetSwitchList", e.call);
    const std::size_t n = std::strlen(e.sentence);
    EXPECT_GT(n, 900u);
    EXPECT_LT(n, sizeof(e.sentence));
    // The last character is whole: 锁 is three bytes, E9 94 81.
    EXPECT_EQ('\x81', e.sentence[n - 1]);
}
