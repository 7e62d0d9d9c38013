// The figure the direct connection prints third in the two lines it writes
// for each address it tries, "connect_normal::IP=%s:%d, %d, %d" and
// "connect_normal failed: %s::%d, %d, %d, %d". This unit exists for those two
// lines alone: no socket family, request or stored list depends on the
// figure, and the portal code computes it nowhere else.
#pragma once

#include <cstdint>

#include "portal/query.h"
#include "state/context.h"
#include "stream/connect_stream.h"

namespace zmq {

// The portals' figure: 1 while a portal of ctx.portalAddrs is an IPv6
// literal by the start-up's classification (portalKinds) and no direct IPv4
// connection has been made since (directIPv4Reached), 0 otherwise.
std::int32_t portalConnectLineFigure(const PortalContext& ctx);

// A gateway's figure: the IPType the resolution was given.
inline std::int32_t gatewayConnectLineFigure(const Query& query) { return query.IPType; }

// Notes what the portals' figure depends on after an open: a direct
// connection to an IPv4 address clears it for good (until the next start-up).
void noteConnectLineFigure(PortalContext& ctx, const CSConnectStream& stream);

}  // namespace zmq
