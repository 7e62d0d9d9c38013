// The pieces every conversation of the portal code shares: opening a
// stream on a list of portals or gateways.
#pragma once

#include <cstdint>

#include "state/context.h"
#include "stream/connect_stream.h"

namespace zmq {

// The context's portals, for the portal connections: their socket family
// from the first address, and as the figure their connect lines print,
// ipv6PortalFlag.
std::int32_t openPortals(CPortalContext& ctx, CSConnectStream& stream, std::int32_t* index);
// One list of gateways, the socket family from IPType (which their connect
// lines print).
std::int32_t openGateways(CPortalContext& ctx, CSConnectStream& stream, const PortalAddrs& list,
                          std::int32_t IPType, std::int32_t* index);

}  // namespace zmq
