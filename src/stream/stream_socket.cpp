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
    if (result != 0 && plat::isInProgressError(err)) result = awaitConnect(quiet, timedOut, &err);
    const int toBlocking = setBlocking(true);
    if (toBlocking != 0 && !quiet) {
        logLine<LogId::ConnectToBlockingFail>(static_cast<long>(toBlocking));
    }
    lastError = result == 0 ? 0 : err;
    return result == 0 ? 0 : -1;
}

int StreamSocket::awaitConnect(bool quiet, bool* timedOut, int* err) {
    plat::WaitSeen seen;
    const int w = plat::sockWaitConnect(fd, timeoutMs, &seen);
    if (w == 0) {
        *timedOut = true;
        if (!quiet) logLine<LogId::ConnectTimeout>();
        return -1;
    }
    if (w < 0) {
        if (!quiet) logLine<LogId::ConnectWaitError>(w);
        return -1;
    }
    // Writable alone: connected. Readable too (a peer that spoke or closed
    // first, or a failed connect), or in the exception set (Windows
    // reports a refusal only there, so it fails at once rather than timing
    // out): SO_ERROR says how the connect ended. Readable alone: not
    // connected.
    if (!seen.failed && !(seen.readable && seen.writable)) return seen.writable ? 0 : -1;
    int pending = 0;
    if (plat::sockPendingError(fd, &pending) != 0) {
        if (!quiet) logLine<LogId::ConnectPendingUnknown>();
        return -1;
    }
    if (pending == 0) {
        if (!quiet) logLine<LogId::ConnectPendingNone>();
        return 0;
    }
    *err = pending;
    if (!quiet) logLine<LogId::ConnectPendingError>(pending);
    return -1;
}

}  // namespace zmq
