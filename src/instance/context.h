// The one instance per process: what the start-up learned and what the
// query flows need. Read and written only under the API lock, except
// hasIPv6Portal (see below).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "selection/switch_store.h"
#include "zmquro.h"

namespace zmq {

struct CPortalContext {
    CPortalContext();

    ProxyInfo proxyInfo;           // copy of the caller's record
    PortalAddrs portalAddrs;       // the caller's portals, fastest first
    CSwitchInfoStore store;        // parsed lists between parse and take
    char ProducerID = 0;           // field 7 of the gateway-list request
    std::int32_t OverTime = 3000;  // time-out of the last QURO_GetSwitchList
    // "addr,port" -> 1 for an IPv6 literal, 0 otherwise; only ever grows.
    std::map<std::string, unsigned char> portalKinds;
};

// Set by each start-up when a portal address is an IPv6 literal; cleared by
// every successful direct IPv4 connection, also from the speed-probe
// threads. It reaches only log lines, so relaxed ordering is enough.
extern std::atomic<std::int32_t> hasIPv6Portal;
extern std::int32_t ipv6PortalCount;

// The process-wide context.
CPortalContext& portalContext();

}  // namespace zmq
