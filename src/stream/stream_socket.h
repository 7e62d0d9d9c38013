// A stream's socket and what the stream knows of its state: its family,
// its blocking mode, whether its receive time-out is set, the cause of the
// last failed connect. The stream, its direct connect and its proxy
// dialogues all act on one of these.
#pragma once

#include "platform/platform.h"

namespace zmq {

struct StreamSocket {
    explicit StreamSocket(int timeoutMs) : timeoutMs(timeoutMs) {}
    StreamSocket(const StreamSocket&) = delete;
    StreamSocket& operator=(const StreamSocket&) = delete;

    // A fresh socket of `family`, in the mode the platform creates it in
    // for a connect (`blocking` says which), with the time-outs set when
    // `timeouts`. false: none could be made.
    bool open(bool timeouts);
    // Closes the socket and opens one of `family`, with the time-outs when
    // withOptions: for the next entry of a list after a failed attempt.
    bool renew(plat::Family newFamily);
    void close();
    bool isOpen() const { return fd != plat::kInvalidSocket; }
    // Puts the socket into blocking mode or takes it out, unless it is in
    // the mode asked for already: 0, or the system's result of a failed
    // switch (which leaves the mode as it was).
    int setBlocking(bool on);
    // A bounded connect to `to` (non-blocking connect, then awaitConnect),
    // back in blocking mode afterwards.
    // quiet: no log lines of its own. 0 when connected; -1 with lastError.
    int connectBounded(const plat::SockAddr& to, bool quiet, bool* timedOut);
    // The wait of at most timeoutMs for a connect under way on the
    // non-blocking socket, and its verdict: writable alone is connected;
    // readable and writable, or failed, is decided by SO_ERROR (each of
    // its three outcomes logged unless quiet); readable alone is not
    // connected. 0 when connected; -1 otherwise, with *err set to the
    // pending error when SO_ERROR gave one.
    int awaitConnect(bool quiet, bool* timedOut, int* err);

    const int timeoutMs;  // the stream's time-out T
    plat::Socket fd = plat::kInvalidSocket;
    plat::Family family = plat::Family::V4;
    bool withOptions = false;  // send/receive time-outs set on each new socket
    // The socket's state as the stream left it: blocking mode, and whether
    // SO_RCVTIMEO holds the time-out T (so that a receive that may wait all
    // of T needs no wait of its own).
    bool blocking = true;
    bool recvTimeoutSet = false;
    int lastError = 0;  // cause of the last failed connect attempt
};

}  // namespace zmq
