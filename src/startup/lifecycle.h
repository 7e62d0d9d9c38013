// Start-up and shutdown of the one instance. Both run on the caller's thread
// under the API lock.
#pragma once

#include <cstdint>

#include "state/context.h"
#include "zmquro.h"

namespace zmq {

// Returns 0 or QURO_ERR_WSASTARTUP: the socket layer did not start, or
// memory ran out after it did. On
// QURO_ERR_WSASTARTUP the context (portalKinds included) is as it was, and
// whatever this start-up started is released again. The records are the
// exported call's own copies.
std::int32_t InitInstance(PortalContext& ctx, const ProxyInfo& proxy, const PortalAddrs& portals,
                          char ProducerID);
// Releases the socket layer and the encoding library the start-up started.
void ExitInstance();

// The starts and releases a start-up must balance: a shutdown releases what
// its start-up started, and a start-up that fails after starting them
// releases them itself. The socket layer's pair (plat::netStartup,
// plat::netCleanup) goes through the platform's socket table; the encoding
// library's pair through this one, so that a test can count both. Nothing
// else changes it.
struct CodecCalls {
    unsigned char (*codecInit)();
    std::int32_t (*codecCleanup)();
};
CodecCalls& codecCalls();

}  // namespace zmq
