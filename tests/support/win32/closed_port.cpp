#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "support/scripted_peer.h"

namespace testsupport {

std::uint16_t closedPort(plat::Family family) {
    ensureNet();
    const bool v6 = family == plat::Family::V6;
    SOCKET s = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Nobody else may bind the port while it is held, not even with
    // SO_REUSEADDR.
    BOOL excl = TRUE;
    sockaddr_storage a{};
    int len;
    if (v6) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&a);
        a6->sin6_family = AF_INET6;
        a6->sin6_addr.s6_addr[15] = 1;  // ::1
        len = sizeof(*a6);
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&a);
        a4->sin_family = AF_INET;
        a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof(*a4);
    }
    if (s == INVALID_SOCKET ||
        setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&excl),
                   sizeof(excl)) != 0 ||
        ::bind(s, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ADD_FAILURE() << "no loopback port to hold closed";
        if (s != INVALID_SOCKET) closesocket(s);
        return 0;
    }
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    // Held until the process ends; the sockets are few.
    static std::mutex mu;
    static std::vector<SOCKET> held;
    std::lock_guard<std::mutex> g(mu);
    held.push_back(s);
    return ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                    : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

}  // namespace testsupport
