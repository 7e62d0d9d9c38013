// A scripted proxy on loopback for the proxy dialogues: each connection it
// accepts follows a short script of steps ("read 9 bytes", "send 00 5A ...
// in 1-byte pieces", "relay to the target"), so a test states a proxy's
// behaviour, faults included, as data. The bytes it read are kept per
// connection. Connections are served one at a time, in one thread (or each
// in a thread of its own), stopped and joined by the destructor.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/loopback_server.h"

namespace testsupport {

struct ProxyStep {
    enum class Kind {
        Read,      // exactly `count` bytes (the connection ends if they do not come)
        ReadHead,  // up to and including the empty line of an HTTP request head
        Send,      // `bytes`, in pieces of `piece` bytes (0: at once), `pauseMs` apart
        Relay,     // connect to the target and carry bytes both ways until one side closes
        Hold,      // keep the connection open, reading, until the client closes
        Pause,     // wait `pauseMs`, reading nothing
        Call,      // run `call` on the proxy's thread: a look at the client between two steps
        Choose,    // go on with `choose(what the connection sent so far)`: an answer by target
        Reset,     // end the connection with a reset instead of a close
    };
    Kind kind = Kind::Read;
    int count = 0;  // Read: the bytes; Relay: the target's port (0: the proxy's)
    std::string bytes;
    int piece = 0;
    int pauseMs = 0;
    std::function<void()> call;
    std::function<std::vector<ProxyStep>(const std::string& received)> choose;
};

ProxyStep readBytes(int count);
ProxyStep readHead();
ProxyStep sendBytes(std::string bytes, int piece = 0, int pauseMs = 0);
// To 127.0.0.1:port, or the proxy's target port when 0.
ProxyStep relay(std::uint16_t port = 0);
ProxyStep hold();
ProxyStep pause(int ms);
ProxyStep call(std::function<void()> f);
ProxyStep choose(std::function<std::vector<ProxyStep>(const std::string& received)> f);
ProxyStep reset();

// A connection's script; when it runs out, the proxy closes the connection.
using ProxyScript = std::vector<ProxyStep>;

// Bytes from a list of values 0..255, for replies written as numbers.
std::string bytesOf(std::initializer_list<int> values);

// The target that the last request among `received` (what a connection
// sent so far, as a choose step sees it) asked for, as "address:port": an
// HTTP CONNECT line, or a SOCKS 5 (IPv4) or SOCKS 4 request at the end of
// the bytes. Empty when there is none.
std::string askedTarget(const std::string& received);
// Its port, 0 when there is none.
std::uint16_t askedPort(const std::string& received);

class ScriptedProxy {
public:
    // Connection k follows scripts[k], the last script for any further one.
    // Relay steps connect to 127.0.0.1:targetPort, whatever was asked for,
    // unless they name a port of their own.
    // acceptLimit > 0: after that many connections the proxy stops
    // listening, so further connections are refused. The proxy listens on
    // 127.0.0.1, or on ::1 for `family` V6 (ok() is false where that
    // loopback is missing). concurrent: connections are served at the same
    // time, each on a thread of its own.
    ScriptedProxy(std::vector<ProxyScript> scripts, std::uint16_t targetPort, int acceptLimit = 0,
                  plat::Family family = plat::Family::V4, bool concurrent = false);
    ScriptedProxy(const ScriptedProxy&) = delete;
    ScriptedProxy& operator=(const ScriptedProxy&) = delete;

    bool ok() const { return server_.ok(); }
    std::uint16_t port() const { return server_.port(); }
    // What each connection so far sent to the proxy (not what it relayed).
    std::vector<std::string> received();
    int connections() const { return server_.connections(); }

private:
    void serve(plat::Socket c, std::size_t index);
    bool readInto(plat::Socket c, std::size_t index, int count);
    bool readHeadInto(plat::Socket c, std::size_t index);
    bool run(const std::vector<ProxyStep>& script, plat::Socket c, std::size_t index);
    void relayTo(plat::Socket c, std::uint16_t port);
    void holdOpen(plat::Socket c, std::size_t index);
    void record(std::size_t index, const char* data, int len);

    std::vector<ProxyScript> scripts_;
    std::uint16_t targetPort_;
    std::mutex mu_;
    std::vector<std::string> received_;
    LoopbackServer server_;  // last: its thread ends before the rest goes
};

}  // namespace testsupport
