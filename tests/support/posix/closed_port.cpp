#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "support/scripted_peer.h"

namespace testsupport {

std::uint16_t closedPort() {
    // Without SO_REUSEADDR: nobody else may bind the port while it is held.
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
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
    return ntohs(a.sin_port);
}

}  // namespace testsupport
