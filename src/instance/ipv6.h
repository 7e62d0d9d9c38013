// IPv6 support: the run-time lookup of inet_pton / inet_ntop, the address
// tests of the start-up and the stream, and the loopback warm-up.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace zmq {

// Filled by the start-up (under the API lock, before it starts any thread
// that reads it); read without a lock by streams and probe workers.
struct Ipv6Api {
    std::atomic<plat::InetPtonFn> inet_pton{nullptr};
    std::atomic<void*> inet_ntop{nullptr};
    std::atomic<unsigned char> available{0};
};

Ipv6Api& ipv6Api();

// Looks both routines up; true when both were found.
bool loadIpv6Api();
// inet_addr accepts the text (255.255.255.255 does not count).
bool isIPv4Address(const char* text);
// inet_pton(AF_INET6) accepts it, or (without the routine) isIPv6Literal.
bool isIPv6Address(const char* text);
// Converts an IPv6 literal through the table; false when unavailable or
// rejected (the address then stays all zero).
bool ipv6Bytes(const char* text, unsigned char out[16]);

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
