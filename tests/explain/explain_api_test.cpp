// The explanation library through its C interface: a run log written as the
// library writes it (this thread's lines and another's), read back into the
// record a terminal's program gets; and what it does with a log it must not
// take at its word: no log, a special file, an endless one, one after a
// rotation, a path of control bytes and GBK, an unwritable directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "log/line_reader.h"
#include "platform/platform.h"
#include "record_checks.h"
#include "support/special_file.h"
#include "support/system_paths.h"
#include "zmquro.h"
#include "zmquro_explain.h"

using explaintest::expectShownRecord;
using zmq::formatLogLine;
using zmq::LogId;

namespace {

// A run log of `lines` in a directory of its own; each message is written
// by this thread unless it begins with "other:".
class RunLogFile {
public:
    // `hole` NUL bytes lead the file, as a copy-and-truncate rotation
    // leaves them where the library goes on writing at its offset; written
    // as a hole of a sparse file where the system makes one.
    explicit RunLogFile(const std::vector<std::string>& lines, std::uintmax_t hole = 0) {
        dir_ = std::filesystem::temp_directory_path() /
               ("explain-test-" + std::to_string(plat::currentThreadId()) + "-" +
                std::to_string(++count_));
        std::filesystem::create_directories(dir_);
        if (hole > 0) {
            std::FILE* h = std::fopen(path().c_str(), "wb");
            std::fclose(h);
            std::filesystem::resize_file(path(), hole);
        }
        std::FILE* f = std::fopen(path().c_str(), hole > 0 ? "ab" : "wb");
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
    std::string dir() const { return dir_.string(); }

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
    std::int32_t causeClass;
    const char* call;
    const char* peer;
    const char* step;
    const char* sentence;  // a part of it
};

std::vector<Row> rows() {
    const std::string g0 = "127.0.0.1", g1 = "127.0.0.2";
    // A query of this thread whose portal refuses the connection.
    const std::vector<std::string> refusedQuery = {
        formatLogLine<LogId::ApiQueryBegin>(),
        formatLogLine<LogId::ArgOverTime>(1500),
        formatLogLine<LogId::CodeFileFound>("01"),
        formatLogLine<LogId::PortalConnectBegin>(),
        formatLogLine<LogId::ConnectAttempt>("127.0.0.1", 47009, 0, 0),
        formatLogLine<LogId::ConnectTimeout>(),
        formatLogLine<LogId::PortalConnectFail>(),
        formatLogLine<LogId::QueryFail>(QURO_ERR_CONNECT)};
    std::vector<std::string> queryThenOthers = refusedQuery;
    for (const std::string& l : refusedQuery) queryThenOthers.push_back("other:" + l);
    // The restoral after it, whose gateway does not answer the connection.
    const std::vector<std::string> restoral = {
        formatLogLine<LogId::ApiRestoralBegin>(),
        formatLogLine<LogId::RestoralBegin>(),
        formatLogLine<LogId::GatewayConnectBegin>(),
        formatLogLine<LogId::ConnectAttempt>(g0.c_str(), 47101, 0, 0),
        formatLogLine<LogId::ConnectTimeout>(),
        formatLogLine<LogId::GatewayConnectFail>(0x100E),
        formatLogLine<LogId::RestoralEnd>()};
    std::vector<std::string> queryThenRestoral = refusedQuery;
    queryThenRestoral.insert(queryThenRestoral.end(), restoral.begin(), restoral.end());
    // The same restoral in a log whose first line is the query's OverTime
    // (the lines before it rotated away).
    std::vector<std::string> overTimeFirst = {formatLogLine<LogId::ArgOverTime>(1500)};
    overTimeFirst.insert(overTimeFirst.end(), restoral.begin(), restoral.end());
    // A query whose portal does not answer the connection, after the line
    // of its OverTime.
    const auto timedOutAfter = [](const std::string& overTime) {
        return std::vector<std::string>{
            formatLogLine<LogId::ApiQueryBegin>(),
            overTime,
            formatLogLine<LogId::CodeFileFound>("01"),
            formatLogLine<LogId::PortalConnectBegin>(),
            formatLogLine<LogId::ConnectAttempt>("127.0.0.1", 47009, 0, 0),
            formatLogLine<LogId::ConnectTimeout>(),
            formatLogLine<LogId::PortalConnectFail>()};
    };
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
         QURO_CAUSE_UNREACHABLE,
         "QURO_GetSwitchList",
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
         QURO_CAUSE_LOGIN_REFUSED,
         "QURO_RestoralContext",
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
         QURO_CAUSE_PORTAL_REFUSED,
         "QURO_GetSwitchList",
         "portal 127.0.0.1:47001",
         "gateway list",
         // 锁定, the CSI byte escaped, the UTF-8 bytes read as GBK pairs.
         "-9 \"\xe9\x94\x81\xe5\xae\x9a\\x9b"
         "2J"},
        {"another thread's call is not this thread's",
         {"other:" + formatLogLine<LogId::ApiQueryBegin>()},
         QURO_ERR_CONNECT,
         QURO_ERR_CONNECT,
         QURO_CAUSE_UNREACHABLE,
         "",
         "",
         "",
         "the run log holds no call of this thread"},
        // Another thread's later calls (here, lines like this thread's own)
        // are not this thread's: its OverTime of 1500 waited 2000 ms.
        {"another thread's later call does not hide this thread's", queryThenOthers,
         QURO_ERR_CONNECT, QURO_ERR_CONNECT, QURO_CAUSE_UNREACHABLE, "QURO_GetSwitchList",
         "portal 127.0.0.1:47009", "connection", "no answer to the connection within 2000 ms"},
        // The last call is the restoral, whose time-out is the last
        // query's, mapped as the library maps it.
        {"a restoral after a query is the restoral, with the query's time-out", queryThenRestoral,
         QURO_ERR_CONNECT, QURO_ERR_CONNECT, QURO_CAUSE_UNREACHABLE, "QURO_RestoralContext",
         "gateway 127.0.0.1:47101", "connection",
         "gateway 127.0.0.1:47101 (login and centre code): no answer to the connection within "
         "2000 ms"},
        // An OverTime no int holds (the log may hold any digits) is read as
        // the library's int would hold it at most, and mapped as it maps
        // that: 3000 ms, not the wrapped 500's 1000 ms.
        {"an OverTime beyond int's range waited the longest time-out",
         timedOutAfter("input Arg:OverTime...4294967796"), QURO_ERR_CONNECT, QURO_ERR_CONNECT,
         QURO_CAUSE_UNREACHABLE, "QURO_GetSwitchList", "portal 127.0.0.1:47009", "connection",
         "no answer to the connection within 3000 ms"},
        {"an OverTime far beyond int's range", timedOutAfter("input Arg:OverTime...99999999999"),
         QURO_ERR_CONNECT, QURO_ERR_CONNECT, QURO_CAUSE_UNREACHABLE, "QURO_GetSwitchList",
         "portal 127.0.0.1:47009", "connection", "no answer to the connection within 3000 ms"},
        {"a restoral after a query's OverTime on the log's first line", overTimeFirst,
         QURO_ERR_CONNECT, QURO_ERR_CONNECT, QURO_CAUSE_UNREACHABLE, "QURO_RestoralContext",
         "gateway 127.0.0.1:47101", "connection",
         "gateway 127.0.0.1:47101 (login and centre code): no answer to the connection within "
         "2000 ms"},
        // A call that returns before it writes to the log is told from its
        // code alone: this thread's call in the log is an older one.
        {"a call before any start-up: nothing logged, a fault of the caller",
         {},
         QURO_ERR_NOT_STARTED,
         QURO_ERR_NOT_STARTED,
         QURO_CAUSE_CALLER,
         "",
         "",
         "",
         "the call returned before it wrote to the run log: the library was not started"},
        {"a call after the shutdown is not the query before it", refusedQuery, QURO_ERR_NOT_STARTED,
         QURO_ERR_NOT_STARTED, QURO_CAUSE_CALLER, "", "", "",
         "the call returned before it wrote to the run log: the library was not started"},
        {"an unusable customer number is not the query before it", refusedQuery,
         QURO_ERR_INVALID_ARGUMENT, QURO_ERR_INVALID_ARGUMENT, QURO_CAUSE_CALLER, "", "", "",
         "the call returned before it wrote to the run log: the customer number was unusable"},
        // A null record is logged, whatever the number: the call is read.
        {"a null record",
         {formatLogLine<LogId::ApiQueryBegin>(), formatLogLine<LogId::ArgCustNo>("801"),
          formatLogLine<LogId::ArgOverTime>(1000), formatLogLine<LogId::ArgQryType>(0),
          formatLogLine<LogId::ArgNullSwitchList>(), formatLogLine<LogId::ApiQueryEnd>()},
         QURO_ERR_NULL_SWITCHLIST,
         QURO_ERR_NULL_SWITCHLIST,
         QURO_CAUSE_CALLER,
         "QURO_GetSwitchList",
         "",
         "",
         "the call was given a null pSwitchList"},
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
        EXPECT_EQ(r.causeClass, e.causeClass);
        EXPECT_EQ(r.call[0] != '\0' ? 1 : 0, e.found);
        EXPECT_STREQ(r.call, e.call);
        EXPECT_STREQ(r.peer, e.peer);
        EXPECT_STREQ(r.step, e.step);
        EXPECT_NE(nullptr, std::strstr(e.sentence, r.sentence)) << e.sentence;
        EXPECT_NE(nullptr, std::strstr(e.text, r.sentence)) << e.text;
        expectShownRecord(e);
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

// Refusal texts of every length across the sentence's 1024 bytes: the
// sentence grows with the text until it fills its field, is NUL-terminated
// inside it at every length, the one that would fill all 1024 bytes
// included, and is then cut at 1023. The answer's line stays within the
// writer's 1023 characters at every length (the sentence adds more to the
// text than the line does), as a longer one is none of the library's.
TEST(ExplainApi, TheSentenceFitsItsFieldAtEveryLength) {
    std::size_t before = 0;
    for (std::size_t len = 840; len <= 895; ++len) {
        SCOPED_TRACE(len);
        const RunLogFile log({formatLogLine<LogId::ApiQueryBegin>(),
                              formatLogLine<LogId::PortalConnectBegin>(),
                              formatLogLine<LogId::PortalConnected>("127.0.0.1", 47001, 0),
                              formatLogLine<LogId::ListRequest>("01", "127.0.0.1", 47001, "R|"),
                              formatLogLine<LogId::ListAnswer>(
                                  "01", "127.0.0.1", 47001,
                                  ("A|9000|||N|-9|" + std::string(len, 'x') + "|").c_str())});
        QuroExplanation e;
        std::memset(&e, 0x5A, sizeof(e));
        ASSERT_EQ(0, QURO_ExplainLastCall(log.path().c_str(), QURO_ERR_PORTAL_REFUSED, &e));
        expectShownRecord(e);
        const std::size_t n = strnlen(e.sentence, sizeof(e.sentence));
        if (before == 0) {
            ASSERT_LT(n, sizeof(e.sentence) - 1) << "the first length already fills the field";
        } else {
            EXPECT_EQ(std::min(before + 1, sizeof(e.sentence) - 1), n);
        }
        before = n;
    }
    EXPECT_EQ(sizeof(QuroExplanation::sentence) - 1, before) << "the last length does not fill it";
}

// The record's layout, which is fixed from its first release on
// (docs/abi.md).
TEST(ExplainApi, TheRecordsLayout) {
    EXPECT_EQ(9456u, sizeof(QuroExplanation));
    EXPECT_EQ(0u, offsetof(QuroExplanation, code));
    EXPECT_EQ(4u, offsetof(QuroExplanation, cause));
    EXPECT_EQ(8u, offsetof(QuroExplanation, found));
    EXPECT_EQ(12u, offsetof(QuroExplanation, causeClass));
    EXPECT_EQ(16u, offsetof(QuroExplanation, call));
    EXPECT_EQ(48u, offsetof(QuroExplanation, peer));
    EXPECT_EQ(208u, offsetof(QuroExplanation, step));
    EXPECT_EQ(240u, offsetof(QuroExplanation, sentence));
    EXPECT_EQ(1264u, offsetof(QuroExplanation, text));
}

namespace {

struct Explained {
    QuroExplanation record;
    long long ms;
};

// The record for `path`, and how long the call took.
std::unique_ptr<Explained> explainAt(const std::string& path, std::int32_t code) {
    auto out = std::make_unique<Explained>();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(0, QURO_ExplainLastCall(path.c_str(), code, &out->record));
    out->ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    expectShownRecord(out->record);
    return out;
}

}  // namespace

// A log that is no regular file is not read, and one that never ends is
// read no further than the cap: found 0 and a sentence that says so, at
// once (a generous bound: nothing waits on a writer, nothing reads on).
TEST(ExplainApi, ALogThatIsNoRegularFileOrNeverEndsIsNotRead) {
    const RunLogFile scratch({});
    struct Case {
        std::string kind, path;
        const char* sentence;
    };
    std::vector<Case> cases;
    for (const testsupport::SpecialFile& f : testsupport::kSpecialFiles) {
        const std::string path = scratch.dir() + "/special-" + std::to_string(cases.size());
        if (!testsupport::makeSpecialFile(f, path)) continue;
        cases.push_back({f.name, path, "is no regular file (a directory, a pipe or a device)"});
    }
    for (const testsupport::SystemPath& f : testsupport::endlessSystemFiles()) {
        cases.push_back({f.kind, f.path,
                         f.regular ? "did not end within the 65 MiB the explanation reads"
                                   : "is no regular file (a directory, a pipe or a device)"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto e = explainAt(c.path, QURO_ERR_CENTER_CODE);
        EXPECT_EQ(0, e->record.found);
        EXPECT_EQ(QURO_ERR_CENTER_CODE, e->record.cause);
        EXPECT_NE(nullptr, std::strstr(e->record.sentence, c.sentence)) << e->record.sentence;
        EXPECT_LT(e->ms, 10000);
    }
}

// Windows names of devices and pipes are refused by their form before the
// system is asked anything of them: opening one acts on it (opening a pipe
// connects to its server, which would see a client).
TEST(ExplainApi, DeviceAndPipeNamesAreNeitherOpenedNorRead) {
    const RunLogFile scratch({});
    testsupport::ListeningPipe pipe;
    std::vector<std::string> names = testsupport::deviceNames(scratch.dir());
    const std::vector<std::string> pipes = pipe.names();
    if (names.empty() || pipes.empty()) GTEST_SKIP() << "no Windows device or pipe names here";
    names.insert(names.end(), pipes.begin(), pipes.end());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const auto e = explainAt(name, QURO_ERR_CONNECT);
        EXPECT_EQ(0, e->record.found);
        EXPECT_NE(nullptr, std::strstr(e->record.sentence, "is no regular file"))
            << e->record.sentence;
        EXPECT_LT(e->ms, 10000);
    }
    EXPECT_FALSE(pipe.opened()) << "the explanation opened the pipe " << pipes[0];
}

// A file's path in its long form ("\\?\C:\...") names the file, not a
// device: its log is read.
TEST(ExplainApi, ALogIsReadByTheLongFormOfItsPath) {
    const RunLogFile log(
        {formatLogLine<LogId::ApiQueryBegin>(), formatLogLine<LogId::PortalConnectBegin>(),
         formatLogLine<LogId::ConnectAttempt>("127.0.0.1", 47009, 0, 0),
         formatLogLine<LogId::ConnectTimeout>(), formatLogLine<LogId::PortalConnectFail>()});
    const std::string name = testsupport::longFormPath(log.path());
    if (name.empty()) GTEST_SKIP() << "no long form of a path here";
    const auto e = explainAt(name, QURO_ERR_CONNECT);
    EXPECT_EQ(1, e->record.found) << e->record.sentence;
    EXPECT_STREQ("portal 127.0.0.1:47009", e->record.peer);
}

// The caller's path in the sentence: decoded as GBK unless it is UTF-8,
// with every control escaped: no second line, no terminal command, no
// reordered text.
TEST(ExplainApi, TheCallersPathIsShownAsText) {
    const struct {
        const char* name;
        std::string path;
        const char* shown;
    } rows[] = {
        {"ESC and BEL", "/no/such/\x1b[2J\x07/zmqurolog.txt", "/no/such/\\u{001B}[2J\\u{0007}/"},
        {"a line feed", "/no/such/a\nquro: fake line/zmqurolog.txt", "a\\u{000A}quro: fake line"},
        {"U+202E", "/no/such/\xe2\x80\xae/zmqurolog.txt", "/no/such/\\u{202E}/"},
        // 中文 in GBK, as a Chinese Windows terminal's working directory has it.
        {"GBK", "/no/such/\xd6\xd0\xce\xc4/zmqurolog.txt", "/no/such/\xe4\xb8\xad\xe6\x96\x87/"},
        {"UTF-8", "/no/such/\xe4\xb8\xad/zmqurolog.txt", "/no/such/\xe4\xb8\xad/"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto e = explainAt(r.path, QURO_ERR_CONNECT);
        EXPECT_EQ(0, e->record.found);
        EXPECT_NE(nullptr, std::strstr(e->record.sentence, "there is no run log at "))
            << e->record.sentence;
        EXPECT_NE(nullptr, std::strstr(e->record.sentence, r.shown)) << e->record.sentence;
        EXPECT_NE(nullptr, std::strstr(e->record.text, r.shown)) << e->record.text;
    }
}

// No log in a directory that takes no file: the library could write
// neither its run log nor a centre-code file there, and the record says so
// after the first failed query, with no network call.
TEST(ExplainApi, AnUnwritableDirectoryIsNamed) {
    const std::string dir = testsupport::unwritableDirectory();
    if (dir.empty()) GTEST_SKIP() << "this system has no directory that takes no file";
    const auto e = explainAt(dir + "/zmqurolog.txt", QURO_ERR_CENTER_CODE);
    EXPECT_EQ(0, e->record.found);
    EXPECT_EQ(QURO_CAUSE_WORKDIR, e->record.causeClass);
    EXPECT_STREQ("working directory", e->record.step);
    EXPECT_NE(nullptr, std::strstr(e->record.sentence,
                                   "takes no new file, so the library could "
                                   "write neither its run log nor a "
                                   "customer's centre-code file there"))
        << e->record.sentence;
    // The directory is the cause of a code found but not saved (a query's
    // 0x100F, a restoral's 0) only; any other code keeps its own class,
    // and the sentence still names the directory.
    const struct {
        std::int32_t code;
        std::int32_t causeClass;
        const char* step;
        const char* sentence;
    } codes[] = {
        {0, QURO_CAUSE_WORKDIR, "working directory", "nor a customer's centre-code file there"},
        {QURO_ERR_CONNECT, QURO_CAUSE_UNREACHABLE, "",
         "could write no run log there to tell the cause of 0x100E QURO_ERR_CONNECT"},
        {QURO_ERR_PROXY_DIALOGUE, QURO_CAUSE_UNKNOWN, "",
         "could write no run log there to tell the cause of 0x1017"},
    };
    for (const auto& c : codes) {
        SCOPED_TRACE(c.code);
        const auto other = explainAt(dir + "/zmqurolog.txt", c.code);
        EXPECT_EQ(c.causeClass, other->record.causeClass);
        EXPECT_STREQ(c.step, other->record.step);
        EXPECT_NE(nullptr, std::strstr(other->record.sentence, "takes no new file"))
            << other->record.sentence;
        EXPECT_NE(nullptr, std::strstr(other->record.sentence, c.sentence))
            << other->record.sentence;
    }
    // And one that is writable is not blamed.
    const RunLogFile scratch({});
    const auto ok = explainAt(scratch.dir() + "/no-log-here.txt", QURO_ERR_CENTER_CODE);
    EXPECT_EQ(QURO_CAUSE_UNKNOWN, ok->record.causeClass);
    EXPECT_NE(nullptr, std::strstr(ok->record.sentence, "WriteLog other than 0"))
        << ok->record.sentence;
    // The probe left nothing behind.
    for (const auto& entry : std::filesystem::directory_iterator(scratch.dir())) {
        EXPECT_EQ("zmqurolog.txt", entry.path().filename().string());
    }
}

// A copy-and-truncate rotation while the library runs: the library goes on
// writing at its offset, so the file begins with NUL bytes; and a file that
// claims more than the cap: only its end is read.
TEST(ExplainApi, ALogAfterACopyAndTruncateIsRead) {
    const std::vector<std::string> lines = {
        formatLogLine<LogId::ApiQueryBegin>(),
        formatLogLine<LogId::CodeFileFound>("01"),
        formatLogLine<LogId::PortalConnectBegin>(),
        formatLogLine<LogId::ConnectAttempt>("127.0.0.1", 47009, 0, 0),
        formatLogLine<LogId::ConnectAttemptFail>("127.0.0.1", 47009, 0, 111, -1),
        formatLogLine<LogId::PortalConnectFail>()};
    for (const std::uintmax_t hole : {std::uintmax_t(4096), std::uintmax_t(100) << 20}) {
        SCOPED_TRACE(hole);
        const RunLogFile log(lines, hole);
        const auto e = explainAt(log.path(), QURO_ERR_CONNECT);
        EXPECT_EQ(1, e->record.found);
        EXPECT_EQ(QURO_CAUSE_UNREACHABLE, e->record.causeClass);
        EXPECT_STREQ("portal 127.0.0.1:47009", e->record.peer);
        EXPECT_LT(e->ms, 10000);
    }
}

// Lines longer than the library's 1023 characters, full of places that fit
// a message's text in part (a %s tried at every end would take minutes):
// none is the library's, the log is read at once all the same (a generous
// bound) and the call is found.
TEST(ExplainApi, OverlongCraftedLinesAreReadAtOnce) {
    std::string answer;
    while (answer.size() < 4000) answer += ":1 a-";
    std::vector<std::string> lines = {formatLogLine<LogId::ApiQueryBegin>(),
                                      formatLogLine<LogId::CodeFileFound>("01")};
    for (int i = 0; i < 20; ++i) {
        lines.push_back("query sys centerCode to switch ( 127.0.0.1:47101 ) answer : " + answer);
    }
    for (const std::string& l :
         {formatLogLine<LogId::PortalConnectBegin>(),
          formatLogLine<LogId::ConnectAttempt>("127.0.0.1", 47009, 0, 0),
          formatLogLine<LogId::ConnectAttemptFail>("127.0.0.1", 47009, 0, 111, -1),
          formatLogLine<LogId::PortalConnectFail>()}) {
        lines.push_back(l);
    }
    const RunLogFile log(lines);
    const auto e = explainAt(log.path(), QURO_ERR_CONNECT);
    EXPECT_EQ(1, e->record.found);
    EXPECT_STREQ("portal 127.0.0.1:47009", e->record.peer);
    EXPECT_LT(e->ms, 10000);
}
