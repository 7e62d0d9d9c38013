// The process-wide objects, defined in one translation unit so that they are
// built at load in this order (context with its store, API lock, IPv6 table,
// run log) and destroyed at unload in the reverse order. Unloading runs no
// shutdown.
#include "api/api_state.h"
#include "instance/context.h"
#include "instance/ipv6.h"
#include "log/run_log.h"

namespace zmq {

namespace {
CPortalContext g_context;
plat::Lock g_apiLock;
Ipv6Api g_ipv6Api;
CRunLog g_runLog;
}  // namespace

std::atomic<std::int32_t> hasIPv6Portal{0};
std::int32_t ipv6PortalCount = 0;
std::int32_t g_started = 0;

CPortalContext& portalContext() { return g_context; }
plat::Lock& apiLock() { return g_apiLock; }
Ipv6Api& ipv6Api() { return g_ipv6Api; }
CRunLog& runLog() { return g_runLog; }

}  // namespace zmq
