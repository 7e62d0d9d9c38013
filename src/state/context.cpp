/*
 * Turns address and port into a map key and scans the caller's portals by it for one classified as
 * IPv6.
 */
#include "state/context.h"

#include <cstdio>
#include <cstring>

#include "text/address.h"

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

std::int32_t ipv6PortalFlag(const PortalContext& ctx) {
    if (ctx.directIPv4Reached) return 0;
    const PortalAddrs& list = ctx.portalAddrs;
    const int n =
        list.number < 0 ? 0 : (list.number > QURO_MAX_ADDRS ? QURO_MAX_ADDRS : list.number);
    for (int i = 0; i < n; ++i) {
        // find adds nothing to the map; an unclassified portal counts as not IPv6.
        const auto kind = ctx.portalKinds.find(
            portalKindKey(AddressText(list.entry[i].addr).c_str(), list.entry[i].port));
        if (kind != ctx.portalKinds.end() && kind->second == 1) return 1;
    }
    return 0;
}

}  // namespace zmq
