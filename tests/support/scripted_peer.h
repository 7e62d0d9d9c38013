// A scripted portal/gateway on loopback for stream tests: it speaks the
// codec's server half and misbehaves as a lab listener does, from the same
// fault description (splits, stalls, closes, lies). Runs one thread; stops
// and joins in its destructor.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "lab/fault.h"
#include "platform/platform.h"
#include "support/loopback_server.h"

namespace testsupport {

struct PeerScript {
    // What the peer does wrong, in the lab's words (lab/fault.h; faultFrom
    // of support/fault_json.h reads the JSON form a lab scenario uses). The
    // listener key `listen` is the lab's alone: a scripted peer always
    // listens.
    qurolab::Fault fault;
    // Answer texts, one per request on a connection (the last repeats).
    std::vector<std::string> answers = {"A|9000||||Y|"};
    std::string initialKey = "GLOWMIRDGLOWMIRDGLOWMIRD";
    // Called on the peer's thread with each request's text once it has come
    // in, before it is answered: the client is then waiting in its exchange.
    std::function<void(const std::string& request)> beforeAnswer;
};

// Peers that stall for the whole of any test: they read the hello (or the
// request) and wait qurolab::kMaxFaultDelayMs before they answer it.
constexpr char kStallKeyExchange[] = R"({"delayKeyMs": 600000})";
constexpr char kStallAnswer[] = R"({"delayAnswerMs": 600000})";

class ScriptedPeer {
public:
    explicit ScriptedPeer(PeerScript script, plat::Family family = plat::Family::V4);
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    bool ok() const { return server_.ok(); }
    std::uint16_t port() const { return server_.port(); }
    std::vector<std::string> received();
    int connections() const { return server_.connections(); }

private:
    void serve(plat::Socket c);

    // First: the codec core linked in here and the library's codec module
    // each initialise libgcrypt once, and libgcrypt's first initialisation
    // must not race another thread's use of it; done here, on the
    // constructing thread, before the server's thread exists.
    [[maybe_unused]] bool cryptoReady_;
    PeerScript script_;
    std::mutex mu_;
    std::vector<std::string> received_;
    LoopbackServer server_;  // last: its thread ends before the rest goes
};

}  // namespace testsupport
