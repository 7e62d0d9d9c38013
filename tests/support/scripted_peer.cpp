#include "support/scripted_peer.h"

#include <algorithm>
#include <mutex>

#include "morv_server.h"

static_assert(qurolab::kMaxFaultDelayMs == 600000,
              "kStallKeyExchange and kStallAnswer spell the longest delay");

namespace testsupport {

namespace {

// Receive time-out of the peer's connections: how often a blocked read
// looks at the stop flag again.
constexpr int kPollMs = 200;

}  // namespace

ScriptedPeer::ScriptedPeer(PeerScript script, plat::Family family)
    : cryptoReady_(morv::cryptoInit()),
      script_(std::move(script)),
      server_(family, kPollMs, 0, [this](plat::Socket c, std::size_t) { serve(c); }) {}

std::vector<std::string> ScriptedPeer::received() {
    std::lock_guard<std::mutex> g(mu_);
    return received_;
}

// Reads until `feed` takes one whole frame from the front of `buf`, then
// drops that frame from `buf`. False on a bad frame, when the peer goes away
// or the server stops; a receive time-out just polls the stop flag again.
template <typename Feed>
static bool takeFrame(plat::Socket c, std::vector<std::uint8_t>& buf, const LoopbackServer& server,
                      Feed feed) {
    for (;;) {
        std::size_t used = 0;
        const morv::Feed got = feed(&used);
        if (got == morv::Feed::Bad) return false;
        if (got == morv::Feed::Frame) {
            buf.erase(buf.begin(), buf.begin() + static_cast<long>(used));
            return true;
        }
        if (server.stopping()) return false;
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
    using qurolab::Fault;
    const Fault& f = script_.fault;
    if (f.close == Fault::Close::AfterAccept) return;
    morv::ServerSession session(qurolab::sealingKey(f, script_.initialKey));
    std::vector<std::uint8_t> buf;
    if (!takeFrame(c, buf, server_, [&](std::size_t* used) {
            return session.feedHello(buf.data(), buf.size(), used);
        })) {
        return;
    }
    const qurolab::Delivery key = qurolab::keyAnswerDelivery(f, session.keyAnswer());
    if (!server_.deliver(c, key) || key.closeAfter) return;

    std::vector<std::uint8_t> previous;  // the frame sealed for the last request
    for (std::size_t n = 0;; ++n) {
        std::string text;
        if (!takeFrame(c, buf, server_, [&](std::size_t* used) {
                return session.feedRequest(buf.data(), buf.size(), used, &text);
            })) {
            return;
        }
        {
            std::lock_guard<std::mutex> g(mu_);
            received_.push_back(text);
        }
        if (script_.beforeAnswer) script_.beforeAnswer(text);
        const Fault now = qurolab::faultForRequest(f, static_cast<int>(n + 1));
        const std::string& answer = script_.answers.empty()
                                        ? std::string()
                                        : script_.answers[std::min(n, script_.answers.size() - 1)];
        std::vector<std::uint8_t> frame = session.answer(qurolab::answerBody(now, answer));
        const qurolab::Delivery d = qurolab::answerDelivery(now, frame, previous);
        previous = std::move(frame);
        if (!server_.deliver(c, d) || d.closeAfter) return;
    }
}

}  // namespace testsupport
