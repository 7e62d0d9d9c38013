// The operating system's socket table, defined by the socket.cpp of each
// platform. An object rather than a function, so that the table in use
// (socket_calls.cpp) starts as its address without any code running.
#pragma once

#include "platform/platform.h"

namespace plat {

extern const SocketCalls kOsSocketCalls;

}  // namespace plat
