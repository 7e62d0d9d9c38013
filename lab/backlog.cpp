#include "lab/backlog.h"

namespace qurolab {

namespace {

// The first connection fills a backlog of 0, the next one stays pending;
// a larger backlog needs one more for each further place in the queue.
constexpr int kMaxFillers = 4;
// Long enough for a loopback handshake on a loaded machine.
constexpr int kFillWaitMs = 100;

}  // namespace

bool fillBacklog(const plat::SockAddr& listening, std::vector<plat::Socket>* fillers) {
    for (int i = 0; i < kMaxFillers; ++i) {
        plat::Socket s = plat::sockOpen(listening.family);
        if (s == plat::kInvalidSocket) return false;
        plat::sockSetBlocking(s, false);
        plat::sockConnect(s, listening);
        fillers->push_back(s);
        int err = 0;
        if (plat::sockWaitConnect(s, kFillWaitMs) <= 0) {
            return true;  // still pending: the queue takes no more
        } else if (plat::sockPendingError(s, &err) != 0 || err != 0) {
            return false;
        }
    }
    return false;
}

}  // namespace qurolab
