#include "stream/stream_socket.h"

#include "log/messages.h"

namespace zmq {

bool StreamSocket::open(bool timeouts) {
    // Born in whatever mode the platform makes cheapest for the bounded
    // connect that follows; connectBounded switches only when needed.
    fd = plat::sockOpenForConnect(family, &blocking);
    recvTimeoutSet = false;
    if (fd == plat::kInvalidSocket) return false;
    if (timeouts) recvTimeoutSet = plat::sockSetTimeouts(fd, timeoutMs) == 0;
    return true;
}

bool StreamSocket::renew(plat::Family newFamily) {
    close();
    family = newFamily;
    return open(withOptions);
}

void StreamSocket::close() {
    if (fd != plat::kInvalidSocket) {
        plat::sockClose(fd);
        fd = plat::kInvalidSocket;
    }
}

int StreamSocket::setBlocking(bool on) {
    if (blocking == on) return 0;
    const int r = plat::sockSetBlocking(fd, on);
    if (r == 0) blocking = on;
    return r;
}

int StreamSocket::connectBounded(const plat::SockAddr& to, bool quiet, bool* timedOut) {
    *timedOut = false;
    const int toNonBlocking = setBlocking(false);
    if (toNonBlocking != 0 && !quiet) {
        logLine<LogId::ConnectToNonBlockingFail>(static_cast<long>(toNonBlocking));
    }
    int result = plat::sockConnect(fd, to);
    int err = result == 0 ? 0 : plat::lastSocketError();
    if (result != 0 && plat::isInProgressError(err)) {
        // Writable with no error seen: connected. Otherwise SO_ERROR says
        // how it ended. Windows reports a refused non-blocking connect only
        // in the exception set, which the wait includes, so a refusal fails
        // at once rather than timing out.
        bool completed = false;
        int w = plat::sockWaitConnect(fd, timeoutMs, &completed);
        if (w > 0 && completed) {
            result = 0;
        } else if (w > 0) {
            int pending = 0;
            if (plat::sockPendingError(fd, &pending) != 0) {
                if (!quiet) logLine<LogId::ConnectPendingUnknown>();
            } else if (pending == 0) {
                result = 0;
            } else {
                err = pending;
                if (!quiet) logLine<LogId::ConnectPendingError>(pending);
            }
        } else if (w == 0) {
            *timedOut = true;
            if (!quiet) logLine<LogId::ConnectTimeout>();
        } else if (!quiet) {
            logLine<LogId::ConnectWaitError>(w);
        }
    }
    const int toBlocking = setBlocking(true);
    if (toBlocking != 0 && !quiet) {
        logLine<LogId::ConnectToBlockingFail>(static_cast<long>(toBlocking));
    }
    lastError = result == 0 ? 0 : err;
    return result == 0 ? 0 : -1;
}

}  // namespace zmq
