/*
 * Provides a loopback port that refuses connections: a TCP socket is bound to it but never
 * listens. The socket is then kept in a list, so the system cannot give the port to anyone else. A
 * failure is recorded in the running test and returns 0.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/socket_address.h"
#include "support/closed_port.h"
#include "support/loopback_server.h"
#include "support/scripted_peer.h"

namespace testsupport {

std::uint16_t closedPort(plat::Family family) {
    ensureNet();
    const bool v6 = family == plat::Family::V6;
    SOCKET s = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Nobody else may bind the port while it is held, not even with
    // SO_REUSEADDR.
    BOOL excl = TRUE;
    // Port 0 lets the system choose; getsockname then overwrites this address with the port it
    // chose.
    sockaddr_storage a;
    int len = plat::native_address::toNative(loopbackAddr(family, 0), &a);
    if (s == INVALID_SOCKET ||
        setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&excl),
                   sizeof(excl)) != 0 ||
        ::bind(s, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ADD_FAILURE() << "no loopback port to hold closed";
        if (s != INVALID_SOCKET) closesocket(s);
        return 0;
    }
    // A child process that inherited the handle could keep the port bound after this process has
    // ended.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    // Held until the process ends; the sockets are few.
    static std::mutex mu;
    static std::vector<SOCKET> held;
    std::lock_guard<std::mutex> g(mu);
    held.push_back(s);
    return plat::native_address::fromNative(a).port;
}

}  // namespace testsupport
