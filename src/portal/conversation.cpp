#include "portal/conversation.h"

#include "portal/connect_line_figure.h"

namespace zmq {

namespace {

// Opens the stream through the context's proxy settings and notes what
// the portals' connect-line figure depends on. The stream sets *index once
// its connection step succeeded, also when the key exchange then fails.
std::int32_t openOn(PortalContext& ctx, CSConnectStream& stream, const PortalAddrs& list,
                    FamilySetting family, std::int32_t logFigure, std::int32_t* index) {
    std::int32_t connected = -1;
    const std::int32_t r = stream.open(ctx.proxyInfo, list, &connected, family, logFigure);
    noteConnectLineFigure(ctx, stream);
    *index = connected < 0 ? 0 : connected;
    return r;
}

}  // namespace

std::int32_t openPortals(PortalContext& ctx, CSConnectStream& stream, std::int32_t* index) {
    return openOn(ctx, stream, ctx.portalAddrs, FamilySetting::FromEachEntry,
                  portalConnectLineFigure(ctx), index);
}

std::int32_t openGateways(PortalContext& ctx, CSConnectStream& stream, const PortalAddrs& list,
                          const Query& query, std::int32_t* index) {
    const FamilySetting family =
        query.IPType == 1 ? FamilySetting::FixedIPv6 : FamilySetting::FixedIPv4;
    return openOn(ctx, stream, list, family, gatewayConnectLineFigure(query), index);
}

}  // namespace zmq
