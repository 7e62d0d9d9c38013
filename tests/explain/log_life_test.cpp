// The explanation of real calls of the shipped library whose run log or
// working directory went through something: a rotation while the library
// runs (copy and truncate; a rename), a working directory that takes no
// file, a centre-code file that cannot be written, and two threads whose
// calls follow each other. The peers are refused connections (a portal on a
// closed port) or the lab, so each failure is known.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "record_checks.h"
#include "support/closed_port.h"
#include "support/lab_client.h"
#include "support/records.h"
#include "support/system_paths.h"
#include "support/workdir.h"
#include "zmquro.h"
#include "zmquro_explain.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::LabClient;

std::int32_t query(const char* customer = "801") {
    SwitchList list;
    std::memset(&list, 0, sizeof(list));
    return QURO_GetSwitchList(customer, 2, &list, 1000, 0, 0, 0);
}

std::unique_ptr<QuroExplanation> explain(std::int32_t code) {
    auto e = std::make_unique<QuroExplanation>();
    EXPECT_EQ(0, QURO_ExplainLastCall("zmqurolog.txt", code, e.get()));
    explaintest::expectShownRecord(*e);
    return e;
}

// The library on one portal that refuses every connection, the centre code
// in its file: every query fails with 0x100E at once.
class RefusedPortal : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::writeFile("801", "01");
        const PortalAddrs portals = testsupport::loopbackPortals({testsupport::closedPort()});
        const ProxyInfo proxy = testsupport::noProxy();
        ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), 0);
    }
    void TearDown() override { QURO_ExitInstance(); }

    void expectExplained(const char* when) {
        SCOPED_TRACE(when);
        const std::int32_t code = query();
        ASSERT_EQ(QURO_ERR_CONNECT, code);
        const auto e = explain(code);
        EXPECT_EQ(1, e->found) << e->sentence;
        EXPECT_EQ(QURO_CAUSE_UNREACHABLE, e->causeClass) << e->sentence;
        EXPECT_STREQ("connection", e->step);
    }

    testsupport::ScopedWorkDir dir_;
};

}  // namespace

// Copy and truncate while the library runs: the library goes on writing
// at its offset, the file begins with NUL bytes, and the next failure is
// explained.
TEST_F(RefusedPortal, ACopyAndTruncateRotationLeavesTheNextFailureExplained) {
    expectExplained("before the rotation");
    fs::copy_file("zmqurolog.txt", "zmqurolog.txt.1");
    std::error_code ec;
    fs::resize_file("zmqurolog.txt", 0, ec);
    ASSERT_FALSE(ec) << "the log could not be truncated while the library holds it: "
                     << ec.message();
    expectExplained("after the rotation");
    // The rotation was what it is: the library wrote at its old offset.
    const std::string log = testsupport::readFile("zmqurolog.txt");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ('\0', log[0]);
}

// A rename while the library runs leaves it writing into the renamed file
// (or, on Windows, is refused while the library holds the file open): the
// record says there is no log, and claims no call. Renamed between the
// shutdown and the next start-up, as docs/operating.md says, the next log
// is whole again.
TEST_F(RefusedPortal, ARenamedLogIsMissingUntilTheNextStartUp) {
    expectExplained("before the rename");
    std::error_code ec;
    fs::rename("zmqurolog.txt", "zmqurolog.txt.1", ec);
    if (!ec) {
        const std::int32_t code = query();
        const auto e = explain(code);
        EXPECT_EQ(0, e->found);
        EXPECT_NE(nullptr, std::strstr(e->sentence, "there is no run log at zmqurolog.txt"))
            << e->sentence;
        // Both reasons a log is missing, not only a log that was off.
        EXPECT_NE(nullptr, std::strstr(e->sentence, "either the log was off"));
        EXPECT_NE(nullptr, std::strstr(e->sentence,
                                       "or the file was renamed or removed after "
                                       "the start-up"))
            << e->sentence;
        EXPECT_NE(std::string::npos,
                  testsupport::readFile("zmqurolog.txt.1").find("connect portal ... fail"));
    }
    QURO_ExitInstance();
    fs::remove("zmqurolog.txt.2", ec);
    fs::rename(fs::exists("zmqurolog.txt") ? "zmqurolog.txt" : "zmqurolog.txt.1", "zmqurolog.txt.2",
               ec);
    ASSERT_FALSE(ec) << "after the shutdown the log can be renamed: " << ec.message();
    SetUp();
    expectExplained("after the next start-up");
}

// A call that returns before it writes to the log (an unusable customer
// number, a call after the shutdown) is not explained with the query before
// it: found 0, a fault of the caller. A null record is logged: that call is
// read.
TEST_F(RefusedPortal, ACallThatLogsNothingIsNotTheCallBeforeIt) {
    expectExplained("the query before");
    const auto expectUnlogged = [](std::int32_t code, const char* why) {
        const auto e = explain(code);
        EXPECT_EQ(0, e->found) << e->sentence;
        EXPECT_EQ(QURO_CAUSE_CALLER, e->causeClass);
        EXPECT_STREQ("", e->call);
        EXPECT_STREQ("", e->peer);
        EXPECT_STREQ("", e->step);
        EXPECT_NE(nullptr, std::strstr(e->sentence, "returned before it wrote to the run log"))
            << e->sentence;
        EXPECT_NE(nullptr, std::strstr(e->sentence, why)) << e->sentence;
    };
    const std::string before = testsupport::readFile("zmqurolog.txt");
    ASSERT_EQ(QURO_ERR_INVALID_ARGUMENT, query("80.1"));
    expectUnlogged(QURO_ERR_INVALID_ARGUMENT, "the customer number was unusable");
    ASSERT_EQ(QURO_ERR_INVALID_ARGUMENT, QURO_RestoralContext(nullptr));
    expectUnlogged(QURO_ERR_INVALID_ARGUMENT, "the customer number was unusable");
    EXPECT_EQ(before, testsupport::readFile("zmqurolog.txt"));  // neither call wrote a line

    ASSERT_EQ(QURO_ERR_NULL_SWITCHLIST, QURO_GetSwitchList("801", 2, nullptr, 1000, 0, 0, 0));
    const auto nullRecord = explain(QURO_ERR_NULL_SWITCHLIST);
    EXPECT_EQ(1, nullRecord->found);
    EXPECT_EQ(QURO_CAUSE_CALLER, nullRecord->causeClass);
    EXPECT_NE(nullptr, std::strstr(nullRecord->sentence, "null pSwitchList"))
        << nullRecord->sentence;

    QURO_ExitInstance();
    ASSERT_EQ(QURO_ERR_NOT_STARTED, query());
    expectUnlogged(QURO_ERR_NOT_STARTED, "the library was not started");
}

// Two threads, one call each, one after the other: each explanation is of
// its own thread's call, the later call of the other thread
// notwithstanding, and names it; a thread that made no call finds none.
TEST_F(RefusedPortal, EachThreadsExplanationIsOfItsOwnCall) {
    std::promise<void> queried, restored;
    std::unique_ptr<QuroExplanation> ofQuery, ofRestoral, ofNone;
    std::thread first([&] {
        const std::int32_t code = query();
        queried.set_value();
        restored.get_future().wait();  // the other thread's call comes later
        ofQuery = explain(code);
    });
    std::thread second([&] {
        queried.get_future().wait();
        const std::int32_t code = QURO_RestoralContext("801");
        ofRestoral = explain(code);
        restored.set_value();
    });
    first.join();
    second.join();
    std::thread third([&] { ofNone = explain(QURO_ERR_CONNECT); });
    third.join();
    ASSERT_TRUE(ofQuery && ofRestoral && ofNone);
    EXPECT_STREQ("QURO_GetSwitchList", ofQuery->call);
    EXPECT_NE(nullptr, std::strstr(ofQuery->sentence, "(gateway list)")) << ofQuery->sentence;
    EXPECT_STREQ("QURO_RestoralContext", ofRestoral->call);
    EXPECT_NE(nullptr, std::strstr(ofRestoral->sentence, "(centre-code lookup)"))
        << ofRestoral->sentence;
    EXPECT_EQ(0, ofNone->found);
    EXPECT_NE(nullptr, std::strstr(ofNone->sentence, "holds no call of this thread"));
}

namespace {

// A scenario whose portal lists one gateway that gives 801 centre 01.
json oneGateway() {
    return json::parse(R"({
      "portals": [{"centers": {"01": {"gateways": [{"gateway": 0}]}},
                   "lookup": {"6": {"gateways": [{"gateway": 0}]}}}],
      "gateways": [{"customers": {"*": {"centerCode": "01"}}}]
    })");
}

class LabCall : public ::testing::Test {
protected:
    void SetUp() override {
        if (LabClient::controlAddress() == nullptr) GTEST_SKIP() << "no lab (QURO_LAB_CONTROL)";
        ASSERT_TRUE(lab_.ok()) << lab_.error();
        ASSERT_TRUE(lab_.load(oneGateway())) << lab_.error();
    }
    void TearDown() override { QURO_ExitInstance(); }
    void start() {
        const PortalAddrs portals = testsupport::loopbackPortals(lab_.portals());
        const ProxyInfo proxy = testsupport::noProxy();
        ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), 0);
    }

    LabClient lab_;
    testsupport::ScopedWorkDir dir_;
};

}  // namespace

// The centre code was found, but its file cannot be written (a directory
// stands where it goes): the record names the file.
TEST_F(LabCall, AnUnwritableCentreCodeFileIsNamed) {
    fs::create_directory("801");
    start();
    const std::int32_t code = query();
    ASSERT_EQ(QURO_ERR_CENTER_CODE, code);
    const auto e = explain(code);
    EXPECT_EQ(1, e->found);
    EXPECT_EQ(QURO_CAUSE_WORKDIR, e->causeClass) << e->sentence;
    EXPECT_STREQ("centre-code file", e->step);
    EXPECT_NE(nullptr, std::strstr(e->sentence, "could not be written")) << e->sentence;
}

// A working directory that takes no file: no run log, no centre-code file.
// After the first failed query, with no other network call, the record
// says why.
TEST_F(LabCall, AnUnwritableWorkingDirectoryIsExplainedAfterTheFirstQuery) {
    const std::string dir = testsupport::unwritableDirectory();
    if (dir.empty()) GTEST_SKIP() << "this system has no directory that takes no file";
    fs::current_path(dir);
    start();
    const std::int32_t code = query();
    std::vector<std::string> asked;
    ASSERT_TRUE(lab_.received(LabClient::Target::Portal, 0, &asked)) << lab_.error();
    const std::size_t calls = asked.size();
    const auto e = explain(code);
    fs::current_path(dir_.path());
    EXPECT_EQ(QURO_ERR_CENTER_CODE, code);
    EXPECT_EQ(0, e->found);
    EXPECT_EQ(QURO_CAUSE_WORKDIR, e->causeClass) << e->sentence;
    EXPECT_STREQ("working directory", e->step);
    EXPECT_NE(nullptr, std::strstr(e->sentence, "takes no new file")) << e->sentence;
    ASSERT_TRUE(lab_.received(LabClient::Target::Portal, 0, &asked)) << lab_.error();
    EXPECT_EQ(calls, asked.size());  // the explanation made no call
}
