#include "support/scripted_peer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "morv_server.h"

namespace testsupport {

plat::SockAddr loopback(plat::Family family, std::uint16_t port) {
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

ScriptedPeer::ScriptedPeer(PeerScript script, plat::Family family) : script_(std::move(script)) {
    ensureNet();
    listener_ = plat::sockListen(loopback(family, 0), 16);
    if (listener_ == plat::kInvalidSocket) return;
    plat::SockAddr a;
    plat::sockLocalAddr(listener_, &a);
    port_ = a.port;
    thread_ = std::thread([this] { run(); });
}

ScriptedPeer::~ScriptedPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    plat::sockClose(listener_);
}

std::vector<std::string> ScriptedPeer::received() {
    std::lock_guard<std::mutex> g(mu_);
    return received_;
}

void ScriptedPeer::run() {
    while (!stop_) {
        plat::Socket c = plat::sockAccept(listener_, 50);
        if (c == plat::kInvalidSocket) continue;
        ++connections_;
        plat::sockSetTimeouts(c, 200);
        serve(c);
        plat::sockClose(c);
    }
}

void ScriptedPeer::stall(plat::Socket) {
    while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool ScriptedPeer::sendPieces(plat::Socket c, const std::vector<std::uint8_t>& frame) {
    int pieces = script_.pieces < 1 ? 1 : script_.pieces;
    std::size_t step = (frame.size() + pieces - 1) / pieces;
    for (std::size_t off = 0; off < frame.size(); off += step) {
        if (off > 0 && script_.pauseMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(script_.pauseMs));
        }
        std::size_t n = frame.size() - off < step ? frame.size() - off : step;
        if (plat::sockSend(c, frame.data() + off, static_cast<int>(n)) < 0) return false;
    }
    return true;
}

// Reads until `want` yields a frame or the peer goes away; a receive
// time-out (200 ms) just polls the stop flag again.
template <typename Want>
static bool readFrame(plat::Socket c, std::vector<std::uint8_t>& buf, const std::atomic<bool>& stop,
                      Want want) {
    for (;;) {
        if (want()) return true;
        if (stop) return false;
        std::uint8_t tmp[4096];
        int r = plat::sockRecv(c, tmp, sizeof(tmp));
        if (r == 0) return false;
        if (r < 0) {
            if (plat::isTimeoutError(plat::lastSocketError())) continue;
            return false;
        }
        buf.insert(buf.end(), tmp, tmp + r);
    }
}

void ScriptedPeer::serve(plat::Socket c) {
    using Fault = PeerScript::Fault;
    const Fault f = script_.fault;
    if (f == Fault::CloseAfterAccept) return;
    morv::ServerSession session(f == Fault::WrongKey ? "WRONGKEYWRONGKEYWRONGKEY"
                                                     : script_.initialKey);
    std::vector<std::uint8_t> buf;
    std::size_t used = 0;
    bool bad = false;
    if (!readFrame(c, buf, stop_,
                   [&] {
                       morv::Feed r = session.feedHello(buf.data(), buf.size(), &used);
                       bad = r == morv::Feed::Bad;
                       return r != morv::Feed::NeedMore;
                   }) ||
        bad) {
        return;
    }
    buf.erase(buf.begin(), buf.begin() + static_cast<long>(used));
    if (f == Fault::StallKeyExchange) return stall(c);
    std::vector<std::uint8_t> ka = session.keyAnswer();
    if (f == Fault::KeyAnswerSplit) {
        plat::sockSend(c, ka.data(), 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        plat::sockSend(c, ka.data() + 10, static_cast<int>(ka.size() - 10));
    } else {
        plat::sockSend(c, ka.data(), static_cast<int>(ka.size()));
    }
    if (f == Fault::CloseAfterKeyExchange) return;

    std::vector<std::uint8_t> firstAnswer;
    for (std::size_t n = 0;; ++n) {
        std::string text;
        if (!readFrame(c, buf, stop_,
                       [&] {
                           morv::Feed r = session.feedRequest(buf.data(), buf.size(), &used, &text);
                           bad = r == morv::Feed::Bad;
                           return r != morv::Feed::NeedMore;
                       }) ||
            bad) {
            return;
        }
        buf.erase(buf.begin(), buf.begin() + static_cast<long>(used));
        {
            std::lock_guard<std::mutex> g(mu_);
            received_.push_back(text);
        }
        if (f == Fault::StallAnswer) return stall(c);
        const std::string& answer = script_.answers.empty()
                                        ? std::string()
                                        : script_.answers[std::min(n, script_.answers.size() - 1)];
        std::vector<std::uint8_t> frame =
            session.answer(f == Fault::OversizeAnswer ? answer + std::string(2100, 'x') : answer);
        if (n == 0) firstAnswer = frame;
        if (f == Fault::ReplayAnswer && n == 1) frame = firstAnswer;
        if (f == Fault::GarbageAnswer) frame.assign(64, 0xEE);
        if (f == Fault::TamperedAnswer && frame.size() > 30) frame[26] ^= 0x01;
        if (f == Fault::CloseMidAnswer) {
            plat::sockSend(c, frame.data(), static_cast<int>(frame.size() / 2));
            return;
        }
        if (!sendPieces(c, frame)) return;
    }
}

}  // namespace testsupport
