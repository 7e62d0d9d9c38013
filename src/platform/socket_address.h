// SockAddr to and from the socket address structures, which Winsock 2 and
// POSIX lay out member for member (sockaddr_in, sockaddr_in6,
// sockaddr_storage). For the two socket implementations only: each
// includes its own system headers first, this file includes none of them.
#pragma once

#include <cstring>

#include "platform/platform.h"

namespace plat {
namespace native_address {

// Fills *ss with `a` and returns the length of the structure in use.
inline int toNative(const SockAddr& a, sockaddr_storage* ss) {
    std::memset(ss, 0, sizeof(*ss));
    if (a.family == Family::V6) {
        auto* s6 = reinterpret_cast<sockaddr_in6*>(ss);
        s6->sin6_family = AF_INET6;
        s6->sin6_port = htons(a.port);
        std::memcpy(&s6->sin6_addr, a.bytes, 16);
        return static_cast<int>(sizeof(sockaddr_in6));
    }
    auto* s4 = reinterpret_cast<sockaddr_in*>(ss);
    s4->sin_family = AF_INET;
    s4->sin_port = htons(a.port);
    std::memcpy(&s4->sin_addr, a.bytes, 4);
    return static_cast<int>(sizeof(sockaddr_in));
}

// The address that a call such as getsockname left in `ss`: IPv6 when it
// says so, IPv4 otherwise.
inline SockAddr fromNative(const sockaddr_storage& ss) {
    SockAddr out{};
    if (ss.ss_family == AF_INET6) {
        const auto* s6 = reinterpret_cast<const sockaddr_in6*>(&ss);
        out.family = Family::V6;
        std::memcpy(out.bytes, &s6->sin6_addr, 16);
        out.port = ntohs(s6->sin6_port);
    } else {
        const auto* s4 = reinterpret_cast<const sockaddr_in*>(&ss);
        out.family = Family::V4;
        std::memcpy(out.bytes, &s4->sin_addr, 4);
        out.port = ntohs(s4->sin_port);
    }
    return out;
}

}  // namespace native_address
}  // namespace plat
