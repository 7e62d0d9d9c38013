#include "support/scripted_proxy.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <thread>

namespace testsupport {

namespace {

// Receive time-out of the proxy's sockets: how often a blocked read looks
// at the stop flag again.
constexpr int kPollMs = 50;

// One receive; a time-out is "nothing yet" (0 bytes, true), a closed or
// failed connection false.
bool recvSome(plat::Socket s, char* buf, int len, int* got) {
    *got = 0;
    const int r = plat::sockRecv(s, buf, len);
    if (r > 0) {
        *got = r;
        return true;
    }
    // A return of 0 is the peer's orderly close and fails this test. The error must be fetched
    // right after the receive, before another socket call replaces it.
    return r < 0 && plat::isTimeoutError(plat::lastSocketError());
}

// `bytes` as one frame delivered in pieces of `piece` bytes (0: at once).
qurolab::Delivery inPieces(const std::string& bytes, int piece, int pauseMs) {
    qurolab::Delivery d;
    const std::size_t n = bytes.size();
    // With 5 bytes and piece 2 the offsets are 0, 2 and 4, and the lengths 2, 2 and 1. Empty input
    // gives step 0, but the loop is then never entered and no piece is made.
    const std::size_t step = piece > 0 ? static_cast<std::size_t>(piece) : n;
    for (std::size_t off = 0; off < n; off += step) {
        const std::size_t len = n - off < step ? n - off : step;
        d.pieces.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(off),
                              bytes.begin() + static_cast<std::ptrdiff_t>(off + len));
    }
    d.pauseMs = pauseMs;
    return d;
}

}  // namespace

ProxyStep readBytes(int count) {
    ProxyStep s;
    s.kind = ProxyStep::Kind::Read;
    s.count = count;
    return s;
}

ProxyStep readHead() {
    ProxyStep s;
    s.kind = ProxyStep::Kind::ReadHead;
    return s;
}

ProxyStep sendBytes(std::string bytes, int piece, int pauseMs) {
    ProxyStep s;
    s.kind = ProxyStep::Kind::Send;
    s.bytes = std::move(bytes);
    s.piece = piece;
    s.pauseMs = pauseMs;
    return s;
}

ProxyStep relay(std::uint16_t port) {
    ProxyStep s;
    s.kind = ProxyStep::Kind::Relay;
    s.count = port;
    return s;
}

ProxyStep hold() {
    ProxyStep s;
    s.kind = ProxyStep::Kind::Hold;
    return s;
}

ProxyStep pause(int ms) {
    ProxyStep s;
    s.kind = ProxyStep::Kind::Pause;
    s.pauseMs = ms;
    return s;
}

ProxyStep call(std::function<void()> f) {
    ProxyStep s;
    s.kind = ProxyStep::Kind::Call;
    s.call = std::move(f);
    return s;
}

ProxyStep choose(std::function<std::vector<ProxyStep>(const std::string& received)> f) {
    ProxyStep s;
    s.kind = ProxyStep::Kind::Choose;
    s.choose = std::move(f);
    return s;
}

ProxyStep reset() {
    ProxyStep s;
    s.kind = ProxyStep::Kind::Reset;
    return s;
}

std::string bytesOf(std::initializer_list<int> values) {
    std::string out;
    // The mask keeps the low eight bits: 0x15A becomes 0x5A and -1 becomes 0xFF.
    for (int v : values) out.push_back(static_cast<char>(v & 0xFF));
    return out;
}

std::string askedTarget(const std::string& r) {
    const std::size_t at = r.rfind("CONNECT ");
    if (at != std::string::npos) {
        const std::size_t from = at + 8;
        const std::size_t end = r.find(' ', from);
        return end == std::string::npos ? std::string() : r.substr(from, end - from);
    }
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(r[i]); };
    auto text = [&](std::size_t addr, std::size_t port) {
        return std::to_string(byte(addr)) + "." + std::to_string(byte(addr + 1)) + "." +
               std::to_string(byte(addr + 2)) + "." + std::to_string(byte(addr + 3)) + ":" +
               std::to_string(byte(port) * 256 + byte(port + 1));
    };
    if (r.size() >= 10) {
        const std::size_t b = r.size() - 10;  // 5 1 0 1 ADDR(4) PORT(2)
        if (byte(b) == 5 && byte(b + 1) == 1 && byte(b + 3) == 1) return text(b + 4, b + 8);
    }
    if (r.size() >= 9) {
        const std::size_t b = r.size() - 9;  // 4 1 PORT(2) ADDR(4) 0
        if (byte(b) == 4 && byte(b + 1) == 1 && byte(b + 8) == 0) return text(b + 4, b + 2);
    }
    return std::string();
}

std::uint16_t askedPort(const std::string& received) {
    const std::string target = askedTarget(received);
    const std::size_t colon = target.rfind(':');
    if (colon == std::string::npos) return 0;
    const long port = std::strtol(target.c_str() + colon + 1, nullptr, 10);
    return port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
}

ScriptedProxy::ScriptedProxy(std::vector<ProxyScript> scripts, std::uint16_t targetPort,
                             int acceptLimit, plat::Family family, bool concurrent)
    : scripts_(std::move(scripts)),
      targetPort_(targetPort),
      server_(
          family, kPollMs, acceptLimit,
          [this](plat::Socket c, std::size_t index) { serve(c, index); }, concurrent) {}

std::vector<std::string> ScriptedProxy::received() {
    std::lock_guard<std::mutex> g(mu_);
    return received_;
}

// The slot must exist already; serve adds it before the first step runs.
void ScriptedProxy::record(std::size_t index, const char* data, int len) {
    std::lock_guard<std::mutex> g(mu_);
    received_[index].append(data, static_cast<std::size_t>(len));
}

void ScriptedProxy::serve(plat::Socket c, std::size_t index) {
    {
        // Served at the same time, connections need not start in order.
        std::lock_guard<std::mutex> g(mu_);
        if (received_.size() <= index) received_.resize(index + 1);
    }
    if (scripts_.empty()) return;
    run(scripts_[index < scripts_.size() ? index : scripts_.size() - 1], c, index);
}

// False once the connection has ended (the client's doing, or the script's).
bool ScriptedProxy::run(const ProxyScript& script, plat::Socket c, std::size_t index) {
    for (const ProxyStep& step : script) {
        switch (step.kind) {
            case ProxyStep::Kind::Read:
                if (!readInto(c, index, step.count)) return false;
                break;
            case ProxyStep::Kind::ReadHead:
                if (!readHeadInto(c, index)) return false;
                break;
            case ProxyStep::Kind::Send:
                if (!server_.deliver(c, inPieces(step.bytes, step.piece, step.pauseMs))) {
                    return false;
                }
                break;
            case ProxyStep::Kind::Relay:
                relayTo(c, step.count != 0 ? static_cast<std::uint16_t>(step.count) : targetPort_);
                return false;
            case ProxyStep::Kind::Hold:
                holdOpen(c, index);
                return false;
            case ProxyStep::Kind::Pause:
                if (!server_.nap(step.pauseMs)) return false;
                break;
            case ProxyStep::Kind::Call:
                step.call();
                break;
            case ProxyStep::Kind::Choose: {
                std::string sent;
                {
                    std::lock_guard<std::mutex> g(mu_);
                    sent = received_[index];
                }
                return run(step.choose(sent), c, index);
            }
            case ProxyStep::Kind::Reset:
                resetOnClose(c);
                return false;
        }
    }
    return true;
}

bool ScriptedProxy::readInto(plat::Socket c, std::size_t index, int count) {
    char buf[512];
    while (count > 0 && !server_.stopping()) {
        int got = 0;
        // Asks for no more than is still due, so later bytes stay in the socket for the next step.
        // For 600 bytes the first request is 512, and 88 if that came in full.
        if (!recvSome(c, buf, count < 512 ? count : 512, &got)) return false;
        record(index, buf, got);
        count -= got;
    }
    return count == 0;
}

bool ScriptedProxy::readHeadInto(plat::Socket c, std::size_t index) {
    std::string head;
    while (!server_.stopping() && head.size() < 8192) {
        char ch;
        int got = 0;
        // One byte at a time, so nothing after the empty line is consumed and a following relay
        // step still finds it.
        if (!recvSome(c, &ch, 1, &got)) return false;
        if (got == 0) continue;
        record(index, &ch, 1);
        head.push_back(ch);
        if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) return true;
    }
    return false;
}

void ScriptedProxy::holdOpen(plat::Socket c, std::size_t index) {
    char buf[512];
    int got = 0;
    while (!server_.stopping() && recvSome(c, buf, sizeof(buf), &got)) record(index, buf, got);
}

// Two directions, one thread each; either side's end (or the stop flag)
// ends both within one poll interval.
void ScriptedProxy::relayTo(plat::Socket c, std::uint16_t port) {
    plat::Socket t = plat::sockOpen(plat::Family::V4);
    if (t == plat::kInvalidSocket) return;
    if (plat::sockConnect(t, loopbackAddr(plat::Family::V4, port)) != 0) {
        plat::sockClose(t);
        return;
    }
    plat::sockSetTimeouts(t, kPollMs);
    std::atomic<bool> done{false};
    auto pump = [&](plat::Socket from, plat::Socket to) {
        char buf[4096];
        int got = 0;
        while (!done && !server_.stopping() && recvSome(from, buf, sizeof(buf), &got)) {
            if (got > 0 && plat::sockSend(to, buf, got) < 0) break;
        }
        done = true;
    };
    std::thread back([&] { pump(t, c); });
    pump(c, t);
    back.join();
    plat::sockClose(t);
}

}  // namespace testsupport
