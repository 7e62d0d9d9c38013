// The one mapping of a caller's OverTime to the stream's time-out: what
// every connection attempt, send and reply of a CSConnectStream waits, and
// what the explanation of a failure names as the wait that ran out. Shared
// with the explanation library (zmquro_shared), so the two never disagree.
#pragma once

#include <cstdint>

namespace zmq {

// 3000 ms for a requested 3000 or more, 2000 for 1001 to 2999, 1000 for
// anything else (1000 or less, 0 and negative values included).
std::int32_t streamTimeoutMs(std::int32_t OverTime);

}  // namespace zmq
