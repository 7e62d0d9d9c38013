// The one instance per process: what the start-up learned and what the
// query flows need. Read and written only under the API lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "selection/switch_store.h"
#include "zmquro.h"

namespace zmq {

struct PortalContext {
    PortalContext();

    ProxyInfo proxyInfo;           // copy of the caller's record
    PortalAddrs portalAddrs;       // the caller's portals, fastest first
    SwitchInfoStore store;         // parsed lists between parse and take
    char ProducerID = 0;           // field 7 of the gateway-list request
    std::int32_t OverTime = 3000;  // time-out of the last QURO_GetSwitchList
    // "addr,port" -> 1 for an IPv6 literal, 0 otherwise; only ever grows.
    std::map<std::string, unsigned char> portalKinds;
    // A connection without proxy reached an IPv4 address since the last
    // start-up (its speed probe included).
    bool directIPv4Reached = false;
};

// The key of a portal in portalKinds: "addr,port".
std::string portalKindKey(const char* addr, std::int32_t port);

// The process-wide context.
PortalContext& portalContext();

}  // namespace zmq
