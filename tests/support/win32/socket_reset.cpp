/*
 * Turns lingering on with zero seconds, so that closing the socket resets the connection.
 */
#include <winsock2.h>

#include "support/loopback_server.h"

namespace testsupport {

bool resetOnClose(plat::Socket c) {
    const linger now = {1, 0};
    return setsockopt(static_cast<SOCKET>(c), SOL_SOCKET, SO_LINGER,
                      reinterpret_cast<const char*>(&now), sizeof(now)) == 0;
}

}  // namespace testsupport
