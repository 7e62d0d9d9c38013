/*
 * Maps any request onto three fixed waits; 2999 still gives 2000.
 */
#include "stream/timeout.h"

namespace zmq {

std::int32_t streamTimeoutMs(std::int32_t OverTime) {
    if (OverTime >= 3000) return 3000;
    if (OverTime > 1000) return 2000;
    return 1000;
}

}  // namespace zmq
