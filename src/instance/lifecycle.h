// Start-up and shutdown of the one instance. Both run on the caller's thread
// under the API lock.
#pragma once

#include <cstdint>

#include "instance/context.h"
#include "zmquro.h"

namespace zmq {

// Returns 0 (and sets the started flag) or QURO_ERR_WSASTARTUP. The records
// are the exported call's own copies.
std::int32_t InitInstance(CPortalContext& ctx, const ProxyInfo& proxy, const PortalAddrs& portals,
                          char ProducerID);
void ExitInstance(CPortalContext& ctx);

}  // namespace zmq
