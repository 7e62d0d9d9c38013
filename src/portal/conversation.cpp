#include "portal/conversation.h"

namespace zmq {

namespace {

// Opens the stream through the context's proxy settings and notes a direct
// connection to an IPv4 address, which the portal connect lines' figure
// depends on (ipv6PortalFlag). The stream sets *index once its connection
// step succeeded, also when the key exchange then fails.
std::int32_t openOn(PortalContext& ctx, CSConnectStream& stream, const PortalAddrs& list,
                    std::int32_t ipType, std::int32_t familyFromIPType, std::int32_t* index) {
    std::int32_t connected = -1;
    stream.setCredentialVerdict(&callCredentialVerdict());
    const std::int32_t r = stream.open(ctx.proxyInfo, list, &connected, ipType, familyFromIPType);
    if (stream.reachedDirectIPv4()) ctx.directIPv4Reached = true;
    *index = connected < 0 ? 0 : connected;
    return r;
}

}  // namespace

CredentialVerdict& callCredentialVerdict() {
    static CredentialVerdict verdict;
    return verdict;
}

std::int32_t openPortals(PortalContext& ctx, CSConnectStream& stream, std::int32_t* index) {
    return openOn(ctx, stream, ctx.portalAddrs, ipv6PortalFlag(ctx), 0, index);
}

std::int32_t openGateways(PortalContext& ctx, CSConnectStream& stream, const PortalAddrs& list,
                          std::int32_t IPType, std::int32_t* index) {
    return openOn(ctx, stream, list, IPType, 1, index);
}

}  // namespace zmq
