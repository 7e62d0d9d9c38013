#include "support/blackhole.h"

#include "lab/backlog.h"
#include "support/loopback_server.h"
#include "support/scripted_peer.h"

namespace testsupport {

Blackhole::Blackhole(plat::Family family) {
    ensureNet();
    listener_ = plat::sockListen(loopbackAddr(family, 0), 1);
    if (listener_ == plat::kInvalidSocket) return;
    plat::SockAddr bound;
    if (!plat::sockLocalAddr(listener_, &bound)) return;
    const bool full = qurolab::fillBacklog(loopbackAddr(family, bound.port), &fillers_);
    // The IPv4 one has always been taken as it came; an IPv6 one that did
    // not fill is none.
    if (full || family == plat::Family::V4) port_ = bound.port;
}

Blackhole::~Blackhole() {
    for (plat::Socket s : fillers_) plat::sockClose(s);
    plat::sockClose(listener_);
}

}  // namespace testsupport
