#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/socket_address.h"
#include "support/closed_port.h"
#include "support/loopback_server.h"
#include "support/scripted_peer.h"

namespace testsupport {

std::uint16_t closedPort(plat::Family family) {
    // Without SO_REUSEADDR: nobody else may bind the port while it is held.
    const bool v6 = family == plat::Family::V6;
    int s = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage a;
    socklen_t len =
        static_cast<socklen_t>(plat::native_address::toNative(loopbackAddr(family, 0), &a));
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
    return plat::native_address::fromNative(a).port;
}

}  // namespace testsupport
