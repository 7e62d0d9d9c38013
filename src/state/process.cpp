// The process-wide objects, defined in one translation unit so that they are
// built at load in this order (context with its store, IPv6 table, run log
// and its registration with the log layer) and destroyed at unload in the
// reverse order: lines go to this log from its registration until the
// registration ends, before the log itself is destroyed. Unloading runs no
// shutdown. The API lock is the exported functions' own (api/exports.cpp):
// nothing below them takes it, so its place among these does not matter.
#include "log/run_log.h"
#include "state/context.h"
#include "state/ipv6.h"

namespace zmq {

namespace {
PortalContext g_context;
Ipv6Api g_ipv6Api;
RunLog g_runLog;
const RunLogRegistration g_runLogRegistration(g_runLog);
}  // namespace

PortalContext& portalContext() { return g_context; }
Ipv6Api& ipv6Api() { return g_ipv6Api; }

}  // namespace zmq
