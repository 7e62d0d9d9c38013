/*
 * Brings the instance up by starting the network layer, then filling the context, then raising
 * g_started; shutdown undoes the network start and lowers the flag.
 */
#include "instance/lifecycle.h"

#include <cstring>

#include "api/api_state.h"
#include "log/run_log.h"

namespace zmq {

std::int32_t InitInstance(CPortalContext& ctx, const ProxyInfo& proxy, const PortalAddrs& portals,
                          char ProducerID) {
    runLog().writeLine("InitInstance() ... ... start");
    // Runs before any write to ctx, so a failed start leaves the context and g_started as they
    // were.
    if (plat::netStartup() != 0) {
        runLog().writeLine("WSAStartup...fail:0x1001");
        return QURO_ERR_WSASTARTUP;
    }
    runLog().writeLine("WSAStartup ... ... success");
    std::memcpy(&ctx.proxyInfo, &proxy, sizeof(proxy));
    std::memcpy(&ctx.portalAddrs, &portals, sizeof(portals));
    ctx.store.setProxyInfo(proxy);
    ctx.ProducerID = ProducerID;
    runLog().writeLine("InitInstance() ... ... finish\n");
    g_started = 1;
    return 0;
}

// The context is not touched: its records stay until the next InitInstance overwrites them.
void ExitInstance(CPortalContext&) {
    plat::netCleanup();
    runLog().writeLine("WSACleanup .... ... success");
    runLog().writeLine("ExitInstance ... ... finish\n");
    g_started = 0;
}

}  // namespace zmq
