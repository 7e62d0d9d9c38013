#include "portal/connect_line_figure.h"

#include "stream/entry_list.h"
#include "text/address.h"

namespace zmq {

std::int32_t portalConnectLineFigure(const PortalContext& ctx) {
    if (ctx.directIPv4Reached) return 0;
    const PortalAddrs& list = ctx.portalAddrs;
    const int n = entryCount(list);
    for (int i = 0; i < n; ++i) {
        const auto kind = ctx.portalKinds.find(
            portalKindKey(AddressText(list.entry[i].addr).c_str(), list.entry[i].port));
        if (kind != ctx.portalKinds.end() && kind->second == 1) return 1;
    }
    return 0;
}

void noteConnectLineFigure(PortalContext& ctx, const CSConnectStream& stream) {
    if (stream.reachedDirectIPv4()) ctx.directIPv4Reached = true;
}

}  // namespace zmq
