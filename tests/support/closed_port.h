// A loopback port that refuses every connection, for tests (GoogleTest:
// it reports a test failure when there is none to hold; the definitions
// are in posix/ and win32/).
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace testsupport {

// A port of 127.0.0.1 that refuses every connection at once, for the rest
// of the process: a socket bound to it that never listens holds it, so no
// other program can listen there and no connection picks it as its own
// end (a port merely freed again could be taken by either). With `family`
// V6 the port is one of ::1 (0, with a test failure, where that loopback
// is missing: callers that need it check for it first).
std::uint16_t closedPort(plat::Family family = plat::Family::V4);

}  // namespace testsupport
