// IPv6 support: the run-time lookup of inet_pton / inet_ntop (the Ipv6Api
// table, one of the process-wide objects) and the address tests of the
// start-up that go through it.
#pragma once

#include <atomic>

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

}  // namespace zmq
