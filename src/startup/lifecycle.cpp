#include "startup/lifecycle.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "log/messages.h"
#include "morv_encode.h"
#include "platform/platform.h"
#include "startup/speed_probe.h"
#include "startup/warm_up.h"
#include "state/ipv6.h"
#include "text/address.h"

namespace zmq {

namespace {

constexpr std::int32_t kProbeTimeoutMs = 1000;

// The portals the start-up uses: the first 16 entries at most, each address
// cut to 67 characters so a text without a NUL cannot run past its field.
std::vector<PortalSpeed> portalList(const PortalAddrs& portals) {
    int n = portals.number < 0 ? 0 : portals.number;
    if (n > QURO_MAX_ADDRS) n = QURO_MAX_ADDRS;
    std::vector<PortalSpeed> list(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        PortalSpeed& p = list[static_cast<std::size_t>(i)];
        std::memcpy(p.addr, portals.entry[i].addr, sizeof(p.addr) - 1);
        p.addr[sizeof(p.addr) - 1] = '\0';
        p.port = portals.entry[i].port;
        p.speed = 0;
    }
    return list;
}

std::string kindKey(const PortalSpeed& p) { return portalKindKey(p.addr, p.port); }

using PortalKinds = std::map<std::string, unsigned char>;

void classifyPortals(PortalKinds& kinds, const std::vector<PortalSpeed>& list) {
    for (const PortalSpeed& p : list) {
        unsigned char kind = 0;
        if (!isIPv4Address(p.addr) && isIPv6Address(p.addr)) kind = 1;
        kinds[kindKey(p)] = kind;
    }
}

// The probe reached an IPv4 portal without proxy (see directIPv4Reached).
bool probeReachedDirectIPv4(const ProxyInfo& proxy, const std::vector<PortalSpeed>& list) {
    if (proxy.type != QURO_PROXY_NONE) return false;
    plat::SockAddr to;
    for (const PortalSpeed& p : list) {
        if (p.reached && numericEndpoint(p.addr, p.port, &to) && to.family == plat::Family::V4) {
            return true;
        }
    }
    return false;
}

void fillContext(PortalContext& ctx, const ProxyInfo& proxy, const PortalAddrs& portals,
                 const std::vector<PortalSpeed>& ordered, char ProducerID) {
    std::memset(&ctx.proxyInfo, 0, sizeof(ctx.proxyInfo));
    std::memcpy(&ctx.proxyInfo, &proxy, sizeof(proxy));
    std::memset(&ctx.portalAddrs, 0, sizeof(ctx.portalAddrs));
    // A count above 16 keeps the first 16; a negative one stays as given
    // (every reader bounds it to 0..16).
    ctx.portalAddrs.number = portals.number > QURO_MAX_ADDRS ? QURO_MAX_ADDRS : portals.number;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        std::memcpy(ctx.portalAddrs.entry[i].addr, ordered[i].addr, sizeof(ordered[i].addr));
        ctx.portalAddrs.entry[i].port = ordered[i].port;
    }
    ctx.ProducerID = ProducerID;
    ctx.directIPv4Reached = probeReachedDirectIPv4(proxy, ordered);
}

// Texts of the caller's record, cut to their fields for the log.
std::string fieldText(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

void logStartUp(const PortalKinds& kinds, const ProxyInfo& proxy, const PortalAddrs& portals,
                const std::vector<PortalSpeed>& ordered, char ProducerID) {
    logLine<LogId::InitProxyType>(proxy.type);
    logLine<LogId::InitProxyAddress>(
        fieldText(proxy.proxyAddress, sizeof(proxy.proxyAddress)).c_str(), proxy.proxyPort);
    // The user name is logged; the password never is.
    logLine<LogId::InitProxyUser>(
        fieldText(proxy.proxyUserName, sizeof(proxy.proxyUserName)).c_str());
    logLine<LogId::InitPortalCount>(portals.number);
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const PortalSpeed& p = ordered[i];
        const auto kind = kinds.find(kindKey(p));  // every portal of the list has its key
        logLine<LogId::InitPortal>(static_cast<int>(i), p.addr, p.port, p.speed,
                                   kind != kinds.end() ? kind->second : 0);
    }
    logLine<LogId::InitProducer>(ProducerID);
    logLine<LogId::InitEnd>();
}

// The start-up from the loopback warm-up on. Throws std::bad_alloc; the
// context is changed only at the end, once nothing can fail any more.
void startOnPortals(PortalContext& ctx, const ProxyInfo& proxy, const PortalAddrs& portals,
                    char ProducerID) {
    loopbackWarmUp(kWarmUpPort);
    std::vector<PortalSpeed> list = portalList(portals);
    PortalKinds kinds = ctx.portalKinds;  // the context's, with this start-up's keys
    classifyPortals(kinds, list);
    probeSpeeds(proxy, list, kProbeTimeoutMs);
    orderBySpeed(list);
    logStartUp(kinds, proxy, portals, list, ProducerID);
    ctx.portalKinds.swap(kinds);
    fillContext(ctx, proxy, portals, list, ProducerID);
}

void releaseLibraries() {
    plat::netCleanup();
    codecCalls().codecCleanup();
}

}  // namespace

CodecCalls& codecCalls() {
    static CodecCalls calls = {MORV_Init, MORV_Cleanup};
    return calls;
}

std::int32_t InitInstance(PortalContext& ctx, const ProxyInfo& proxy, const PortalAddrs& portals,
                          char ProducerID) {
    logLine<LogId::InitBegin>();
    if (plat::netStartup() != 0) {
        logLine<LogId::NetStartupFail>();
        return QURO_ERR_WSASTARTUP;
    }
    logLine<LogId::NetStartupDone>();
    if (!loadIpv6Api()) logLine<LogId::Ipv6InitFail>();
    if (codecCalls().codecInit() != 0) {
        logLine<LogId::CodecInitDone>();
    } else {
        logLine<LogId::CodecInitFail>();
    }
    try {
        startOnPortals(ctx, proxy, portals, ProducerID);
    } catch (...) {
        // Out of memory (nothing else can throw here): the context is
        // untouched; release what this start-up started, so that the library
        // is as it was before the call.
        releaseLibraries();
        return QURO_ERR_WSASTARTUP;
    }
    return 0;
}

void ExitInstance() {
    releaseLibraries();
    logLine<LogId::NetCleanupDone>();
    logLine<LogId::CodecCleanupDone>();
    logLine<LogId::ExitEnd>();
}

}  // namespace zmq
