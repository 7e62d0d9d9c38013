#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "support/scripted_peer.h"

namespace testsupport {

std::uint16_t closedPort(plat::Family family) {
    // Without SO_REUSEADDR: nobody else may bind the port while it is held.
    const bool v6 = family == plat::Family::V6;
    int s = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage a{};
    socklen_t len;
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
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ADD_FAILURE() << "no loopback port to hold closed";
        if (s >= 0) ::close(s);
        return 0;
    }
    // Held until the process ends; the descriptors are few.
    static std::mutex mu;
    static std::vector<int> held;
    std::lock_guard<std::mutex> g(mu);
    held.push_back(s);
    return ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                    : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

}  // namespace testsupport
