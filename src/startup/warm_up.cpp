#include "startup/warm_up.h"

#include <cstring>

#include "platform/platform.h"
#include "state/ipv6.h"

namespace zmq {

namespace {

constexpr int kWarmUpBacklog = 5;
// The self-connection is bounded too: a foreign program holding the port
// with a full backlog must not stall the start-up.
constexpr int kWarmUpConnectMs = 1000;

void listenerBody(void* arg) {
    plat::Socket listener = static_cast<plat::Socket>(reinterpret_cast<std::intptr_t>(arg));
    plat::Socket c = plat::sockAccept(listener, kListenerWaitMs);
    plat::sockClose(c);
    plat::sockClose(listener);
}

// Connects without a byte sent, bounded by kWarmUpConnectMs, and closes.
// True when the connection was made.
bool connectAndClose(plat::Socket s, const plat::SockAddr& to) {
    plat::sockSetBlocking(s, false);
    bool connected = plat::sockConnect(s, to) == 0;
    if (!connected && plat::sockWaitConnect(s, kWarmUpConnectMs) > 0) {
        int err = 0;
        connected = plat::sockPendingError(s, &err) == 0 && err == 0;
    }
    plat::sockClose(s);
    return connected;
}

}  // namespace

WarmUpOutcome loopbackWarmUp(std::uint16_t port) {
    WarmUpOutcome outcome;
    // The listener is bound and listening before its thread starts, so the
    // self-connection below cannot race ahead of it. It binds the loopback
    // address only: a library inside a trading terminal opens no port to
    // the network.
    plat::SockAddr local;
    local.family = plat::Family::V4;
    const std::uint8_t loop4[4] = {127, 0, 0, 1};
    std::memcpy(local.bytes, loop4, 4);
    local.port = port;
    plat::Socket listener = plat::sockListen(local, kWarmUpBacklog);
    if (listener != plat::kInvalidSocket) {
        outcome.listened = plat::startDetachedThread(
            listenerBody, reinterpret_cast<void*>(static_cast<std::intptr_t>(listener)));
        if (!outcome.listened) plat::sockClose(listener);
    }

    plat::Socket s = plat::sockOpen(plat::Family::V4);
    if (s != plat::kInvalidSocket) {
        outcome.connected = connectAndClose(s, local);
        return outcome;
    }
    s = plat::sockOpen(plat::Family::V6);
    if (s == plat::kInvalidSocket) return outcome;
    plat::SockAddr six;
    six.family = plat::Family::V6;
    six.port = port;
    ipv6Bytes("::1", six.bytes);
    outcome.connected = connectAndClose(s, six);
    return outcome;
}

}  // namespace zmq
