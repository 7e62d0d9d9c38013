/*
 * Zeroes both record copies, so they hold no indeterminate bytes.
 */
#include "instance/context.h"

#include <cstring>

namespace zmq {

CPortalContext::CPortalContext() {
    std::memset(&proxyInfo, 0, sizeof(proxyInfo));
    std::memset(&portalAddrs, 0, sizeof(portalAddrs));
}

}  // namespace zmq
