// A scripted portal/gateway on loopback for stream tests: it speaks the
// codec's server half and misbehaves on request (splits, stalls, closes,
// lies). Runs one thread; stops and joins in its destructor.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace testsupport {

struct PeerScript {
    enum class Fault {
        None,
        CloseAfterAccept,  // accept, then close without a byte
        StallKeyExchange,  // read the hello, never answer
        CloseAfterKeyExchange,
        KeyAnswerSplit,  // key-exchange answer in two sends with a pause
        WrongKey,        // key-exchange answer under another initial key
        StallAnswer,     // read the request, never answer
        CloseMidAnswer,  // send half the answer frame, then close
        GarbageAnswer,   // answer with bytes that are no frame
        TamperedAnswer,  // flip one ciphertext byte
        OversizeAnswer,  // an answer frame longer than 2047 bytes
        ReplayAnswer,    // answer the second request with the first answer frame
    };
    Fault fault = Fault::None;
    int pieces = 1;   // answer frame split into this many sends
    int pauseMs = 0;  // pause between pieces
    // Answer texts, one per request on a connection (the last repeats).
    std::vector<std::string> answers = {"A|9000||||Y|"};
    std::string initialKey = "GLOWMIRDGLOWMIRDGLOWMIRD";
};

class ScriptedPeer {
public:
    explicit ScriptedPeer(PeerScript script, plat::Family family = plat::Family::V4);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    bool ok() const { return listener_ != plat::kInvalidSocket; }
    std::uint16_t port() const { return port_; }
    std::vector<std::string> received();
    int connections() const { return connections_.load(); }

private:
    void run();
    void serve(plat::Socket c);
    bool sendPieces(plat::Socket c, const std::vector<std::uint8_t>& frame);
    void stall(plat::Socket c);

    PeerScript script_;
    plat::Socket listener_ = plat::kInvalidSocket;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::mutex mu_;
    std::vector<std::string> received_;
    std::thread thread_;
};

// 127.0.0.1 or ::1, with `port`.
plat::SockAddr loopback(plat::Family family, std::uint16_t port);

// Starts the socket layer once for the test process (WSAStartup on
// Windows); every helper here calls it, so tests need not.
void ensureNet();

// A port of 127.0.0.1 that refuses every connection at once, for the rest
// of the process: a socket bound to it that never listens holds it, so no
// other program can listen there and no connection picks it as its own
// end (a port merely freed again could be taken by either). With `family`
// V6 the port is one of ::1 (0, with a test failure, where that loopback
// is missing: callers that need it check for it first).
std::uint16_t closedPort(plat::Family family = plat::Family::V4);

// Takes one connection from `listener` within `ms` and reads from it once:
// 0 when its peer closed it without sending a byte, 1 when a byte came, -1
// when no connection came or the read failed (half a second at most).
int acceptAndReadOnce(plat::Socket listener, int ms);

}  // namespace testsupport
