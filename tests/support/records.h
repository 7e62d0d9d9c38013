// The caller's records as the tests fill them in: portal lists and proxy
// settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zmquro.h"

namespace testsupport {

struct PortalEntry {
    std::string addr;
    int port;
};

// A portal list of `entries`, in order (at most the 16 the record holds);
// an address longer than its field is cut to fit with its terminating zero.
PortalAddrs portalList(const std::vector<PortalEntry>& entries);
// A portal list of 127.0.0.1 with each of `ports`, in order.
PortalAddrs loopbackPortals(const std::vector<int>& ports);

// Every field zero: no proxy, no user, no password.
ProxyInfo noProxy();
// A proxy of `type` at 127.0.0.1:`port`. The user name and the password fill
// their fields: one as long as its field or longer has no terminating zero.
ProxyInfo proxyOf(std::int32_t type, int port, const std::string& user = "",
                  const std::string& password = "");

}  // namespace testsupport
