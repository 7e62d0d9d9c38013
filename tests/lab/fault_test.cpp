// Every fault mode as a plain client sees it, chosen in the scenario and
// switched on at run time; after a run-time fault the listener is switched
// back and must serve normally again (on the same port).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "lab_test_util.h"
#include "support/clock.h"
#include "support/frame_client.h"

namespace {

using qurolab::Target;
using testsupport::FrameClient;
using testsupport::msSince;
using Clock = std::chrono::steady_clock;

// The length a frame header announces: header, body, tag.
std::size_t announced(const std::string& bytes) {
    if (bytes.size() < 12) return 0;
    auto b = [&](int i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
    };
    return 24 + ((b(8) << 24) | (b(9) << 16) | (b(10) << 8) | b(11)) + 16;
}

std::string request(const std::string& hostPort) {
    return labtest::switchRequest("801", hostPort, 2, "01");
}

void exchangeWorks(const std::string& hp) {
    FrameClient c;
    ASSERT_TRUE(c.connect(hp)) << "error " << c.lastError();
    ASSERT_TRUE(c.keyExchange());
    FrameClient::Reply r = c.request(request(hp));
    ASSERT_TRUE(r.complete) << "decoder " << r.decode;
    EXPECT_EQ(labtest::field(r.text, 4), "Y");
    EXPECT_EQ(labtest::field(r.text, 16), "1");
}

// Whether `r` shows its frame in pieces sent `pauseMs` apart (`pauses`
// pauses in all). A client sees pieces apart only if it runs between them:
// one descheduled for longer than the pauses gets them all in one receive,
// which shows nothing either way (false: try again). One receive that came
// back before the pauses could have passed shows that they were not made.
bool inPieces(const FrameClient::Reply& r, int pauses, int pauseMs) {
    if (r.pieces.size() >= 2) return true;
    if (!r.pieceMs.empty()) {
        EXPECT_GE(r.pieceMs[0], pauses * pauseMs - 10) << "the whole frame came at once";
    }
    return false;
}

// Runs `exchange` (one connection) until it shows its frame in pieces,
// three times at most; skips when the client was too slow every time.
template <typename Exchange>
void expectPieces(Exchange exchange) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool shown = false;
        exchange(&shown);
        if (shown || ::testing::Test::HasFailure()) return;
    }
    GTEST_SKIP() << "the client ran only after the last piece in three tries; pieces unseen";
}

struct FaultCase {
    const char* name;
    const char* fault;
    void (*check)(const std::string& hostPort);
};

const FaultCase kCases[] = {
    {"none", "{}", [](const std::string& hp) { exchangeWorks(hp); }},
    {"delay before the key answer", R"({"delayKeyMs": 300})",
     [](const std::string& hp) {
         FrameClient c;
         ASSERT_TRUE(c.connect(hp));
         auto t0 = Clock::now();
         ASSERT_TRUE(c.keyExchange());
         EXPECT_GE(msSince(t0), 300);
         EXPECT_TRUE(c.request(request(hp)).complete);
     }},
    {"delay before the answer", R"({"delayAnswerMs": 300})",
     [](const std::string& hp) {
         FrameClient c;
         ASSERT_TRUE(c.connect(hp));
         ASSERT_TRUE(c.keyExchange());
         auto t0 = Clock::now();
         EXPECT_TRUE(c.request(request(hp)).complete);
         EXPECT_GE(msSince(t0), 300);
     }},
    {"answer in pieces", R"({"splitPieces": 3, "splitPauseMs": 100})",
     [](const std::string& hp) {
         expectPieces([&hp](bool* shown) {
             FrameClient c;
             ASSERT_TRUE(c.connect(hp));
             FrameClient::Reply key;
             ASSERT_TRUE(c.keyExchange(testsupport::defaultAnswerKey(), &key));
             EXPECT_EQ(key.pieces.size(), 1u);  // the key answer stays whole
             auto t0 = Clock::now();
             FrameClient::Reply r = c.request(request(hp));
             EXPECT_TRUE(r.complete);
             EXPECT_GE(msSince(t0), 200);
             *shown = inPieces(r, 2, 100);  // 3 unless the client was slower than the pauses
         });
     }},
    {"key answer in pieces", R"({"splitPieces": 2, "splitPauseMs": 100, "splitKey": true})",
     [](const std::string& hp) {
         expectPieces([&hp](bool* shown) {
             FrameClient c;
             ASSERT_TRUE(c.connect(hp));
             FrameClient::Reply key;
             ASSERT_TRUE(c.keyExchange(testsupport::defaultAnswerKey(), &key));
             EXPECT_TRUE(c.request(request(hp)).complete);
             *shown = inPieces(key, 1, 100);
         });
     }},
    {"close after accept", R"({"close": "afterAccept"})",
     [](const std::string& hp) {
         FrameClient c;
         ASSERT_TRUE(c.connect(hp));
         c.sendHello();
         FrameClient::Reply r = c.receive();
         EXPECT_TRUE(r.closed);
         EXPECT_TRUE(r.bytes.empty());
     }},
    {"close after the key exchange", R"({"close": "afterKey"})",
     [](const std::string& hp) {
         FrameClient c;
         ASSERT_TRUE(c.connect(hp));
         ASSERT_TRUE(c.keyExchange());
         FrameClient::Reply r = c.request(request(hp));
         EXPECT_TRUE(r.closed);
         EXPECT_TRUE(r.bytes.empty());
     }},
    {"close in the middle of the answer", R"({"close": "midAnswer"})",
     [](const std::string& hp) {
         FrameClient c;
         ASSERT_TRUE(c.connect(hp));
         ASSERT_TRUE(c.keyExchange());
         FrameClient::Reply r = c.request(request(hp));
         EXPECT_TRUE(r.closed);
         EXPECT_GE(r.bytes.size(), 12u);
         EXPECT_LT(r.bytes.size(), announced(r.bytes));
     }},
    {"oversize answer", R"({"answerFrame": "oversize"})",
     [](const std::string& hp) {
         FrameClient c;
         ASSERT_TRUE(c.connect(hp));
         ASSERT_TRUE(c.keyExchange());
         FrameClient::Reply r = c.request(request(hp));
         EXPECT_EQ(r.decode, -3);
         std::size_t size = announced(r.bytes);
         EXPECT_GT(size, 2047u);
         std::string rest = c.receiveRaw(size - r.bytes.size());
         EXPECT_EQ(r.bytes.size() + rest.size(), size);
     }},
    {"garbage answer", R"({"answerFrame": "garbage"})",
     [](const std::string& hp) {
         FrameClient c;
         ASSERT_TRUE(c.connect(hp));
         ASSERT_TRUE(c.keyExchange());
         FrameClient::Reply r = c.request(request(hp));
         EXPECT_EQ(r.decode, -3);
         EXPECT_NE(r.bytes.substr(0, 2), "MV");
     }},
    {"tampered answer", R"({"answerFrame": "tamper"})",
     [](const std::string& hp) {
         FrameClient c;
         ASSERT_TRUE(c.connect(hp));
         ASSERT_TRUE(c.keyExchange());
         FrameClient::Reply r = c.request(request(hp));
         EXPECT_EQ(r.decode, -3);
         EXPECT_EQ(r.bytes.substr(0, 2), "MV");
         EXPECT_EQ(r.bytes.size(), announced(r.bytes));  // whole, only the tag fails
     }},
    {"replayed answer", R"({"answerFrame": "replay"})",
     [](const std::string& hp) {
         FrameClient c;
         ASSERT_TRUE(c.connect(hp));
         ASSERT_TRUE(c.keyExchange());
         FrameClient::Reply first = c.request(request(hp));
         ASSERT_TRUE(first.complete);
         FrameClient::Reply again = c.request(request(hp));
         EXPECT_FALSE(again.complete);  // numbered for the first request
         EXPECT_EQ(again.bytes, first.bytes);
     }},
    {"garbage key answer", R"({"keyFrame": "garbage"})",
     [](const std::string& hp) {
         FrameClient c;
         ASSERT_TRUE(c.connect(hp));
         FrameClient::Reply key;
         EXPECT_FALSE(c.keyExchange(testsupport::defaultAnswerKey(), &key));
         EXPECT_EQ(key.decode, -3);
     }},
    {"tampered key answer", R"({"keyFrame": "tamper"})",
     [](const std::string& hp) {
         FrameClient c;
         ASSERT_TRUE(c.connect(hp));
         FrameClient::Reply key;
         EXPECT_FALSE(c.keyExchange(testsupport::defaultAnswerKey(), &key));
         EXPECT_EQ(key.decode, -3);
         EXPECT_EQ(key.bytes.size(), 72u);
     }},
    {"wrong initial key", R"({"wrongKey": true})",
     [](const std::string& hp) {
         FrameClient c;
         ASSERT_TRUE(c.connect(hp));
         FrameClient::Reply key;
         EXPECT_FALSE(c.keyExchange(testsupport::defaultAnswerKey(), &key));
         EXPECT_EQ(key.decode, -3);
         // The key the lab uses instead opens it.
         FrameClient d;
         ASSERT_TRUE(d.connect(hp));
         EXPECT_TRUE(d.keyExchange("QUROLABWRONGKEYQUROLABWK"));
     }},
    {"fault on the second request only", R"({"onRequest": 2, "close": "midAnswer"})",
     [](const std::string& hp) {
         FrameClient c;
         ASSERT_TRUE(c.connect(hp));
         ASSERT_TRUE(c.keyExchange());
         EXPECT_TRUE(c.request(request(hp)).complete);
         FrameClient::Reply r = c.request(request(hp));
         EXPECT_TRUE(r.closed);
         EXPECT_FALSE(r.bytes.empty());
     }},
    {"refuse", R"({"listen": "refuse"})",
     [](const std::string& hp) {
         FrameClient c;
         EXPECT_FALSE(c.connect(hp, 2000));
         EXPECT_EQ(c.lastError(), ECONNREFUSED);
     }},
    {"blackhole", R"({"listen": "blackhole"})",
     [](const std::string& hp) {
         // Neither connect completes: each runs into its own time-out.
         for (int i = 0; i < 2; ++i) {
             FrameClient c;
             auto t0 = Clock::now();
             EXPECT_FALSE(c.connect(hp, 300));
             EXPECT_EQ(c.lastError(), -1) << "not a time-out";
             EXPECT_GE(msSince(t0), 300);
         }
     }},
};

const char kScenario[] = R"({"portals": [{"centers": {"01": {"gateways": [
    {"address": "10.0.0.1:9", "load": 5}]}}, "fault": %s}]})";

std::string scenario(const char* fault) {
    std::string s = kScenario;
    return s.replace(s.find("%s"), 2, fault);
}

TEST(LabFault, ChosenInTheScenario) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto lab = labtest::startLab(scenario(c.fault));
        ASSERT_TRUE(lab);
        c.check(lab->hostPort(Target::Portal, 0));
    }
}

TEST(LabFault, SwitchedAtRunTimeAndBack) {
    auto lab = labtest::startLab(scenario("{}"));
    ASSERT_TRUE(lab);
    const std::string hp = lab->hostPort(Target::Portal, 0);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        qurolab::Fault f;
        std::string error;
        ASSERT_TRUE(qurolab::parseFault(nlohmann::json::parse(c.fault), "fault", &f, &error))
            << error;
        ASSERT_TRUE(lab->setFault(Target::Portal, 0, f, &error)) << error;
        c.check(hp);
        ASSERT_TRUE(lab->setFault(Target::Portal, 0, qurolab::Fault(), &error)) << error;
        exchangeWorks(hp);
        EXPECT_EQ(lab->hostPort(Target::Portal, 0), hp);
    }
}

// Whether a socket with SO_REUSEADDR (as most servers bind, the lab's own
// listeners too) can bind 127.0.0.1:port; *err is the bind's errno.
bool canBindWithReuse(std::uint16_t port, int* err) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        *err = errno;
        return false;
    }
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    *err = bound ? 0 : errno;
    ::close(s);
    return bound;
}

// A portal that refuses from the start keeps its port: another program
// that binds a free port must not be given it, or this portal's clients
// would reach that program's listener instead of a refusal. Switched to
// serving, it listens on the same port again.
TEST(LabFault, RefusingListenerHoldsItsPort) {
    auto lab = labtest::startLab(scenario(R"({"listen": "refuse"})"));
    ASSERT_TRUE(lab);
    const std::string hp = lab->hostPort(Target::Portal, 0);
    const std::uint16_t port = lab->port(Target::Portal, 0);
    FrameClient c;
    EXPECT_FALSE(c.connect(hp, 2000));
    EXPECT_EQ(c.lastError(), ECONNREFUSED);
    int err = 0;
    EXPECT_FALSE(canBindWithReuse(port, &err));
    EXPECT_EQ(err, EADDRINUSE);
    std::string error;
    ASSERT_TRUE(lab->setFault(Target::Portal, 0, qurolab::Fault(), &error)) << error;
    exchangeWorks(hp);
    EXPECT_EQ(lab->hostPort(Target::Portal, 0), hp);
}

TEST(LabFault, SetFaultNamesAMissingListener) {
    auto lab = labtest::startLab(scenario("{}"));
    ASSERT_TRUE(lab);
    std::string error;
    EXPECT_FALSE(lab->setFault(Target::Gateway, 0, qurolab::Fault(), &error));
    EXPECT_EQ(error, "no gateway 0");
}

}  // namespace
