// The quro-lab binary: announces its listeners, serves, and stops cleanly on
// SIGTERM and SIGINT, in both modes.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lab_test_util.h"
#include "support/frame_client.h"
#include "support/lab_client.h"
#include "support/workdir.h"

namespace {

using testsupport::FrameClient;

// quro-lab as a child process with its standard output on a pipe.
class Child {
public:
    // The arguments are taken by value so that `&a[0]` points at writable, terminated storage of
    // its own, which is what execv wants. If pipe or fork fails, pid_ stays or becomes -1 and
    // started() reports it.
    explicit Child(std::vector<std::string> args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Only standard output goes to the pipe; standard error stays that of the test. After
            // the copy to descriptor 1 both original ends can be closed.
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(QURO_LAB_BINARY));
            for (auto& a : args) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(QURO_LAB_BINARY, argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and stdio buffers
            // inherited from the test process, which must not run twice.
            _exit(127);
        }
        // The parent must drop its write end, or read() would never see end of file after the
        // child dies and line() would wait out its whole deadline.
        close(fds[1]);
        out_ = fds[0];
    }
    // A child already collected by stop() is left alone, since its pid may belong to another
    // process by now. Otherwise SIGKILL, which cannot be caught, ensures that the blocking waitpid
    // returns.
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

    // One line of its output; what there is when its output ends. It waits
    // as long as that takes: what is proven is that the lab announces, not
    // how soon (a hung lab meets the test runner's time limit).
    std::string line() {
        std::string s;
        for (;;) {
            char c;
            const ssize_t n = read(out_, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n != 1 || c == '\n') return s;
            s += c;
        }
    }

    // Signals the child and returns its exit status (-1: it died of a
    // signal). It waits as long as the lab takes to stop, for the same
    // reason: the stop is what is proven, not its speed under load.
    int stop(int sig) {
        kill(pid_, sig);
        int status = 0;
        pid_t r;
        do {
            r = waitpid(pid_, &status, 0);
        } while (r < 0 && errno == EINTR);
        if (r != pid_) return -1;
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Says only that the fork worked. If execv failed, this is still true and line() returns an
    // empty string.
    bool started() const { return pid_ > 0 && out_ >= 0; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
};

// "portal 0 127.0.0.1:40001" -> "127.0.0.1:40001" when the prefix matches.
std::string listenerOf(const std::string& line, const std::string& prefix) {
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (line.rfind(prefix, 0) != 0) return "";
    return line.substr(prefix.size());
}

TEST(LabBinary, ServesAConfigFileUntilSigterm) {
    testsupport::ScopedWorkDir dir;
    {
        // The temporary stream is destroyed at the end of the statement, so the file is flushed
        // and closed before the child reads it.
        std::ofstream("lab.json") << R"({"portals": [{"centers": {"01": {"gateways": [
            {"gateway": 0, "load": 3}]}}}], "gateways": [{}]})";
    }
    Child lab({"--config", "lab.json"});
    ASSERT_TRUE(lab.started());
    // These two reads rely on the order of output: the portal is announced before the gateway.
    std::string portal = listenerOf(lab.line(), "portal 0 ");
    std::string gateway = listenerOf(lab.line(), "gateway 0 ");
    ASSERT_EQ(portal.rfind("127.0.0.1:", 0), 0u) << portal;
    ASSERT_EQ(gateway.rfind("127.0.0.1:", 0), 0u) << gateway;

    FrameClient c;
    ASSERT_TRUE(c.connect(portal));
    ASSERT_TRUE(c.keyExchange());
    FrameClient::Reply r = c.request(labtest::switchRequest("801", portal, 2, "01"));
    ASSERT_TRUE(r.complete);
    // The config names gateway 0 by index, and the answer must carry the address announced for it.
    // The 3 is the load set in lab.json.
    EXPECT_EQ(labtest::field(r.text, 17), gateway + ",lab:0,0#3#0,0,");
    EXPECT_EQ(lab.stop(SIGTERM), 0);
}

TEST(LabBinary, AnnouncesAnIPv6ListenerInBrackets) {
    testsupport::ScopedWorkDir dir;
    { std::ofstream("lab.json") << R"({"portals": [{"address": "::1"}]})"; }
    Child lab({"--config", "lab.json"});
    ASSERT_TRUE(lab.started());
    const std::string line = lab.line();
    // A host without ::1 prints no portal line, so the test is skipped rather than failed, and the
    // Child destructor ends the process.
    if (line.rfind("portal 0 ", 0) != 0) GTEST_SKIP() << "no IPv6 loopback to listen on: " << line;
    // As quro-query --portal takes it.
    const std::string portal = listenerOf(line, "portal 0 ");
    EXPECT_EQ(portal.rfind("[::1]:", 0), 0u) << portal;
    EXPECT_EQ(lab.stop(SIGTERM), 0);
}

TEST(LabBinary, ControlModeUntilSigint) {
    // Port 0 lets the system pick a free port, so the real one has to be read from the
    // announcement.
    Child lab({"--control", "127.0.0.1:0"});
    ASSERT_TRUE(lab.started());
    std::string control = listenerOf(lab.line(), "control ");
    ASSERT_EQ(control.rfind("127.0.0.1:", 0), 0u) << control;
    // LabClient finds the server through this variable, so it must be set before the client is
    // constructed. The inner scope closes the client before the variable is removed and the signal
    // sent.
    setenv("QURO_LAB_CONTROL", control.c_str(), 1);
    {
        testsupport::LabClient client;
        ASSERT_TRUE(client.ok()) << client.error();
        ASSERT_TRUE(client.load(nlohmann::json::parse(R"({"gateways": [{}]})"))) << client.error();
        FrameClient c;
        ASSERT_TRUE(c.connect("127.0.0.1:" + std::to_string(client.gateways()[0])));
        EXPECT_TRUE(c.keyExchange());
    }
    unsetenv("QURO_LAB_CONTROL");
    EXPECT_EQ(lab.stop(SIGINT), 0);
}

}  // namespace
