// What the tests' scripted peer and scripted proxy share: a loopback
// listener served by one thread of its own, one connection at a time (or,
// when concurrent, each connection on a thread of its own, as a real proxy
// serves the speed probe's workers). The thread accepts, hands each
// connection to the owner's `serve` and closes it afterwards; the
// destructor stops the threads and joins them. The owner keeps
// the server as its last member, so that the thread is gone before the
// rest of the owner is destroyed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "lab/fault.h"
#include "platform/platform.h"

namespace testsupport {

// Starts the socket layer once for the test process (WSAStartup on
// Windows); every helper here calls it, so tests need not.
void ensureNet();

// Takes one connection from `listener` within `ms` and reads from it once:
// 0 when its peer closed it without sending a byte, 1 when a byte came, -1
// when no connection came or the read failed (half a second at most).
int acceptAndReadOnce(plat::Socket listener, int ms);

// 127.0.0.1 or ::1 with `port`.
plat::SockAddr loopbackAddr(plat::Family family, std::uint16_t port);

// Makes the close of `c` a reset (SO_LINGER with a time of 0), as a peer
// that aborts the connection; the definitions are in posix/ and win32/.
bool resetOnClose(plat::Socket c);

class LoopbackServer {
public:
    // Connection `index` (0, 1, ...) of the server, on the serving thread.
    using Serve = std::function<void(plat::Socket c, std::size_t index)>;

    // `recvTimeoutMs`: the receive time-out of each accepted connection, so
    // that a read blocked in `serve` sees stopping() that often.
    // acceptLimit > 0: after that many connections the port stops
    // listening, so further connections are refused.
    LoopbackServer(plat::Family family, int recvTimeoutMs, int acceptLimit, Serve serve,
                   bool concurrent = false);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool ok() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    int connections() const { return connections_.load(); }
    bool stopping() const { return stop_.load(); }

    // Waits `ms`, in steps short enough to see the stop flag; false once it
    // is set, so a connection in the middle of a slow script ends promptly.
    bool nap(int ms) const;
    // Sends a frame as a fault delivers it (lab/fault.h): the delay, the
    // pieces with their pauses. False when the connection failed or the
    // server stops; the close after it is the caller's.
    bool deliver(plat::Socket c, const qurolab::Delivery& d) const;

private:
    void run();
    void serveOne(plat::Socket c, std::size_t index);

    int recvTimeoutMs_;
    bool concurrent_;
    int acceptLimit_;
    Serve serve_;
    plat::Socket listener_ = plat::kInvalidSocket;
    bool listening_ = false;  // the serving thread's own
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
    std::vector<std::thread> served_;  // the concurrent connections' threads
};

}  // namespace testsupport
