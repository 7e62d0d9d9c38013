#include <sys/socket.h>

#include "support/loopback_server.h"

namespace testsupport {

bool resetOnClose(plat::Socket c) {
    const linger now = {1, 0};
    return setsockopt(static_cast<int>(c), SOL_SOCKET, SO_LINGER, &now, sizeof(now)) == 0;
}

}  // namespace testsupport
