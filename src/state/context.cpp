#include "state/context.h"

#include <cstdio>
#include <cstring>

namespace zmq {

PortalContext::PortalContext() {
    std::memset(&proxyInfo, 0, sizeof(proxyInfo));
    std::memset(&portalAddrs, 0, sizeof(portalAddrs));
}

std::string portalKindKey(const char* addr, std::int32_t port) {
    // Exactly fits 67 address characters, a comma, an 11-character port such as -2147483648 and
    // the NUL.
    char key[80];
    std::memset(key, 0, sizeof(key));
    std::snprintf(key, sizeof(key), "%s,%d", addr, port);
    return key;
}

}  // namespace zmq
