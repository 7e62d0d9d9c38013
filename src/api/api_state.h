// The API lock and the started flag: every exported call but
// QURO_GetErrorDescribe runs under the lock; the flag is read and written
// only while it is held.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace zmq {

plat::Lock& apiLock();
extern std::int32_t g_started;

}  // namespace zmq
