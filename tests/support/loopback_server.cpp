#include "support/loopback_server.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace testsupport {

namespace {

// How long one accept waits before it looks at the stop flag again.
constexpr int kAcceptPollMs = 50;
// The longest sleep of a nap between two looks at the stop flag.
constexpr int kNapStepMs = 50;

}  // namespace

void ensureNet() {
    static std::once_flag once;
    std::call_once(once, [] { plat::netStartup(); });
}

int acceptAndReadOnce(plat::Socket listener, int ms) {
    plat::Socket c = plat::sockAccept(listener, ms);
    if (c == plat::kInvalidSocket) return -1;
    plat::sockSetTimeouts(c, 500);
    char b;
    const int n = plat::sockRecv(c, &b, 1);
    plat::sockClose(c);
    return n < 0 ? -1 : n;
}

plat::SockAddr loopbackAddr(plat::Family family, std::uint16_t port) {
    plat::SockAddr a;
    a.family = family;
    if (family == plat::Family::V6) {
        a.bytes[15] = 1;
    } else {
        a.bytes[0] = 127;
        a.bytes[3] = 1;
    }
    a.port = port;
    return a;
}

LoopbackServer::LoopbackServer(plat::Family family, int recvTimeoutMs, int acceptLimit, Serve serve,
                               bool concurrent)
    : recvTimeoutMs_(recvTimeoutMs),
      concurrent_(concurrent),
      acceptLimit_(acceptLimit),
      serve_(std::move(serve)) {
    ensureNet();
    listener_ = plat::sockListen(loopbackAddr(family, 0), 16);
    if (listener_ == plat::kInvalidSocket) return;
    plat::SockAddr a;
    plat::sockLocalAddr(listener_, &a);
    port_ = a.port;
    listening_ = true;
    thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (std::thread& t : served_) t.join();
    if (listening_) plat::sockClose(listener_);
}

void LoopbackServer::run() {
    while (!stop_) {
        plat::Socket c =
            listening_ ? plat::sockAccept(listener_, kAcceptPollMs) : plat::kInvalidSocket;
        if (c == plat::kInvalidSocket) {
            if (!listening_) plat::sleepMs(kAcceptPollMs);
            continue;
        }
        const std::size_t index = static_cast<std::size_t>(connections_++);
        if (acceptLimit_ > 0 && connections_ == acceptLimit_) {
            // The last one: before it is served, the port stops listening,
            // so a connection after it is refused, not queued.
            plat::sockClose(listener_);
            listening_ = false;
        }
        if (concurrent_) {
            served_.emplace_back([this, c, index] { serveOne(c, index); });
        } else {
            serveOne(c, index);
        }
    }
}

void LoopbackServer::serveOne(plat::Socket c, std::size_t index) {
    plat::sockSetTimeouts(c, recvTimeoutMs_);
    serve_(c, index);
    plat::sockClose(c);
}

bool LoopbackServer::nap(int ms) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stop_) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        // nap(120) sleeps about 50, 50 and 20 ms, looking at stop_ before each step.
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(kNapStepMs)));
    }
    return false;
}

bool LoopbackServer::deliver(plat::Socket c, const qurolab::Delivery& d) const {
    if (d.delayMs > 0 && !nap(d.delayMs)) return false;
    for (std::size_t i = 0; i < d.pieces.size(); ++i) {
        // Pauses fall only between pieces: three pieces have two.
        if (i > 0 && d.pauseMs > 0 && !nap(d.pauseMs)) return false;
        const std::vector<std::uint8_t>& p = d.pieces[i];
        if (plat::sockSend(c, p.data(), static_cast<int>(p.size())) < 0) return false;
    }
    return true;
}

}  // namespace testsupport
