// The blackhole: a listener that never accepts and whose accept queue is
// full of the listener's own connections, so that a further connect hangs
// until the client's own time-out (neither accepted nor refused). The lab's
// "listen": "blackhole" and the tests' loopback blackhole fill it the same
// way. The listener is the caller's; so are the fillers, which stay open
// for as long as the blackhole is wanted.
#pragma once

#include <vector>

#include "platform/platform.h"

namespace qurolab {

// Connects to `listening` (a listener with a small backlog that never
// accepts) until one connection stays pending, which shows that the queue
// takes no more, or a few have been made. Every socket made is appended to
// *fillers. True when the queue is full.
bool fillBacklog(const plat::SockAddr& listening, std::vector<plat::Socket>* fillers);

}  // namespace qurolab
