#include "support/blackhole.h"

#include "lab/backlog.h"
#include "support/scripted_peer.h"

namespace testsupport {

Blackhole::Blackhole() {
    ensureNet();
    plat::SockAddr a;
    a.bytes[0] = 127;
    a.bytes[3] = 1;
    listener_ = plat::sockListen(a, 1);
    // Without a listener, port() stays 0 and no fillers are opened.
    if (listener_ == plat::kInvalidSocket) return;
    plat::SockAddr bound;
    plat::sockLocalAddr(listener_, &bound);
    port_ = bound.port;
    bound.bytes[0] = 127;
    bound.bytes[3] = 1;
    qurolab::fillBacklog(bound, &fillers_);
}

Blackhole::~Blackhole() {
    for (plat::Socket s : fillers_) plat::sockClose(s);
    plat::sockClose(listener_);
}

}  // namespace testsupport
