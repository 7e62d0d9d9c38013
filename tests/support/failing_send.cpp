#include "support/failing_send.h"

#include "platform/platform.h"

namespace testsupport {

namespace {

// The sends of this thread before the one that fails; -1: none fails.
thread_local int t_sendsBeforeFailure = -1;

int sendOrFail(plat::Socket s, const void* data, int len) {
    const plat::SocketCalls& os = plat::osSocketCalls();
    // A real call that fails, so that lastSocketError reports a failure of
    // this send rather than whatever came before it.
    if (t_sendsBeforeFailure >= 0 && t_sendsBeforeFailure-- == 0) {
        os.sockSend(plat::kInvalidSocket, data, len);
        return -1;
    }
    return os.sockSend(s, data, len);
}

plat::SocketCalls withSendOrFail() {
    plat::SocketCalls t = plat::osSocketCalls();
    t.sockSend = sendOrFail;
    return t;
}

// Never changed once built: other threads may call through it at any time.
const plat::SocketCalls kFailingSend = withSendOrFail();

}  // namespace

void failSendOnThisThread(int n) {
    t_sendsBeforeFailure = n;
    plat::useSocketCalls(n >= 0 ? &kFailingSend : nullptr);
}

}  // namespace testsupport
