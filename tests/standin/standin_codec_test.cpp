// The shipped library with a stand-in encoding library in the place of
// MORVEncode64 (big_output_codec.cpp), found the way the real one is: the
// library's own import of it, resolved beside the program (Windows) or by
// the loader's search path (Linux, LD_LIBRARY_PATH from the test). The
// stand-in writes the largest outputs its calling contract allows: 8,000
// bytes of key-exchange output and the caller's whole 2,048-byte answer
// buffer. A query against a portal that speaks the stand-in's frames, with
// a key-exchange answer of 6,000 bytes in one piece, must go on as the
// contract says and deliver the portal's gateway; under AddressSanitizer no
// write may pass a buffer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "standin/big_output_frames.h"
#include "support/records.h"
#include "support/workdir.h"
#include "zmquro.h"

namespace {

using namespace standin;

constexpr char kSessionKey[] = "Sess1onKeyOfThirtyTwoCharacters0";
static_assert(sizeof(kSessionKey) == kKeyChars + 1, "a 32-character key");
const char kAnswer[] =
    "A|9000|801|10.0.0.5:700|Y|0|||||||||||1|10.0.0.7:7001,sz1:3,1#120#0.5,1,|||300,0.25|";

// Reads up to and including the next line feed; false when the peer closed
// or nothing came within the time-out.
bool readLine(plat::Socket c, std::string* line) {
    line->clear();
    char ch = 0;
    while (plat::sockRecvWithin(c, &ch, 1, 3000) == 1) {
        line->push_back(ch);
        if (ch == '\n') return true;
    }
    return false;
}

bool sendAll(plat::Socket c, const std::string& bytes) {
    return plat::sockSend(c, bytes.data(), static_cast<int>(bytes.size())) ==
           static_cast<int>(bytes.size());
}

// A portal that speaks the stand-in's frames, one connection at a time.
class Portal {
public:
    explicit Portal(std::size_t keyAnswerSize) : keyAnswerSize_(keyAnswerSize) {
        plat::SockAddr a;
        a.bytes[0] = 127;
        a.bytes[3] = 1;
        listener_ = plat::sockListen(a, 4);
        plat::SockAddr bound;
        if (listener_ != plat::kInvalidSocket && plat::sockLocalAddr(listener_, &bound)) {
            port_ = bound.port;
            thread_ = std::thread([this] { run(); });
        }
    }
    ~Portal() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ != plat::kInvalidSocket) plat::sockClose(listener_);
    }
    int port() const { return port_; }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(mu_);
        return requests_;
    }

private:
    void run() {
        while (!stop_) {
            plat::Socket c = plat::sockAccept(listener_, 100);
            if (c == plat::kInvalidSocket) continue;
            serve(c);
            plat::sockClose(c);
        }
    }
    void serve(plat::Socket c) {
        std::string line;
        if (!readLine(c, &line) || line != kHello) return;
        std::string keyAnswer = std::string(kKeyPrefix) + kSessionKey + ":";
        keyAnswer.append(keyAnswerSize_ - keyAnswer.size() - 1, '.');
        keyAnswer.push_back('\n');
        if (!sendAll(c, keyAnswer)) return;
        const std::string head = std::string(kRequestPrefix) + kSessionKey + ":";
        while (readLine(c, &line) && line.rfind(head, 0) == 0) {
            {
                std::lock_guard<std::mutex> lock(mu_);
                requests_.push_back(line.substr(head.size(), line.size() - head.size() - 1));
            }
            if (!sendAll(c, std::string(kAnswerPrefix) + kAnswer + "\n")) return;
        }
    }

    const std::size_t keyAnswerSize_;
    plat::Socket listener_ = plat::kInvalidSocket;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// Key-exchange answers of 100 bytes (the 8,000 bytes of output are the
// only large thing) and of 6,000 (more than 2,048, within the 8,000 one
// receive takes).
class StandInCodec : public ::testing::TestWithParam<std::size_t> {};

TEST_P(StandInCodec, LargestOutputsOfTheContractFitAndTheQueryGoesOn) {
    testsupport::ScopedWorkDir dir;
    testsupport::writeFile("801", "01");
    plat::netStartup();
    Portal portal(GetParam());
    ASSERT_NE(portal.port(), 0);
    const PortalAddrs portals = testsupport::loopbackPortals({portal.port()});
    const ProxyInfo proxy = testsupport::noProxy();
    ASSERT_EQ(QURO_InitInstance(&proxy, &portals, 'A', 1), 0);
    SwitchList list;
    std::memset(&list, 0, sizeof(list));
    const std::int32_t r = QURO_GetSwitchList("801", 2, &list, 1000, 0, 0, 0);
    QURO_ExitInstance();
    const std::string log = testsupport::readFile("zmqurolog.txt");
    // The real library cannot decode the stand-in's frames: a failure here
    // with "MORV_Decode" in the log may mean the stand-in was not loaded.
    ASSERT_EQ(r, 0) << log;
    ASSERT_EQ(list.number, 1);
    EXPECT_STREQ(list.entry[0].addr, "10.0.0.7");
    EXPECT_EQ(list.entry[0].port, 7001);
    const std::vector<std::string> asked = portal.requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind("R|9000|801|", 0), 0u) << asked[0];
    plat::netCleanup();
}

INSTANTIATE_TEST_SUITE_P(KeyAnswerSizes, StandInCodec, ::testing::Values(100, 6000));

}  // namespace
