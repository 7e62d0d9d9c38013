#include "support/blackhole.h"

#include "support/scripted_peer.h"

namespace testsupport {

Blackhole::Blackhole() {
    ensureNet();
    plat::SockAddr a;
    a.bytes[0] = 127;
    a.bytes[3] = 1;
    listener_ = plat::sockListen(a, 1);
    if (listener_ == plat::kInvalidSocket) return;
    plat::SockAddr bound;
    plat::sockLocalAddr(listener_, &bound);
    port_ = bound.port;
    bound.bytes[0] = 127;
    bound.bytes[3] = 1;
    // Fill the accept queue (and the SYN queue behind it); each filler's
    // own connect may already hang, so it is bounded and left in progress.
    for (int i = 0; i < 6; ++i) {
        plat::Socket s = plat::sockOpen(plat::Family::V4);
        plat::sockSetBlocking(s, false);
        plat::sockConnect(s, bound);
        plat::sockWaitConnect(s, 50);
        fillers_.push_back(s);
    }
}

Blackhole::~Blackhole() {
    for (plat::Socket s : fillers_) plat::sockClose(s);
    plat::sockClose(listener_);
}

}  // namespace testsupport
