// The loopback warm-up of every start-up: a short-lived listener on
// 127.0.0.1 and one connection to it, made before the portals are probed.
#pragma once

#include <cstdint>

namespace zmq {

// The loopback warm-up's port: every start-up listens on it and connects
// to it.
constexpr std::uint16_t kWarmUpPort = 60901;
// The warm-up's listener waits this long for the self-connection, so no
// thread is left waiting for the life of the process when it never comes.
constexpr int kListenerWaitMs = 3000;

// What one warm-up did. The start-up looks at none of it (every failure of
// the warm-up is ignored); tests do.
struct WarmUpOutcome {
    bool listened = false;   // its own listener was bound and its thread started
    bool connected = false;  // the self-connection reached a listener
};

// One connection to a short-lived listener on 127.0.0.1:port (the start-up
// passes kWarmUpPort).
WarmUpOutcome loopbackWarmUp(std::uint16_t port);

}  // namespace zmq
