// The road every conversation of the portal code takes: open a stream on a
// list of portals or gateways, exchange one or more requests on it, close
// it, each step with its lines in the run log. The callers say which lines
// (they differ by peer and by request, the order does not).
#pragma once

#include <cstdint>

#include "log/messages.h"
#include "portal/query.h"
#include "portal/requests.h"
#include "state/context.h"
#include "stream/connect_stream.h"
#include "text/address.h"

namespace zmq {

// The context's portals, for the portal connections: a socket of each
// portal's own family, and the portals' connect-line figure.
std::int32_t openPortals(PortalContext& ctx, CSConnectStream& stream, std::int32_t* index);
// One list of gateways of the query's resolution: the socket family fixed
// by its IPType (1 IPv6, any other value IPv4), and the gateways'
// connect-line figure.
std::int32_t openGateways(PortalContext& ctx, CSConnectStream& stream, const PortalAddrs& list,
                          const Query& query, std::int32_t* index);

// The buffers of one exchange: a request as requests.h builds it (the
// builders write the whole buffer), its answer as sendAndrecv returns it
// (a NUL-terminated text on every path, the empty one when it fails).
struct Exchange {
    char request[kRequestSize];
    char answer[CSConnectStream::kAnswerSize];
};

// One request on an open stream: `logRequest(request)` before it is sent;
// when the exchange fails, `logFailure(code)` and the stream is closed.
// Returns sendAndrecv's result.
template <typename LogRequest, typename LogFailure>
std::int32_t exchangeLogged(CSConnectStream& stream, Exchange& x, LogRequest logRequest,
                            LogFailure logFailure) {
    logRequest(static_cast<const char*>(x.request));
    const std::int32_t r = stream.sendAndrecv(x.request, x.answer, sizeof(x.answer));
    if (r != 0) {
        logFailure(r);
        stream.close();
    }
    return r;
}

// Opens the stream with `open(&index)`, after the line `begin`; when that
// fails, `logFailure(code)` and the stream is closed. Returns open's result.
template <LogId begin, typename Open, typename LogFailure>
std::int32_t openLogged(CSConnectStream& stream, std::int32_t* index, Open open,
                        LogFailure logFailure) {
    logLine<begin>();
    const std::int32_t r = open(index);
    if (r != 0) {
        logFailure(r);
        stream.close();
    }
    return r;
}

// The portal requests' road: the context's portals opened, the query's
// gateway-list request with `centerCode` sent to the one that answered, the
// stream closed. The request, failure and answer lines are the caller's;
// the connect and close lines are the portals' own. 0 with the answer in
// x.answer, or the failing step's code.
template <typename LogRequest, typename LogFailure, typename LogAnswer>
std::int32_t askPortal(PortalContext& ctx, CSConnectStream& stream, const Query& query,
                       const char* centerCode, Exchange& x, LogRequest logRequest,
                       LogFailure logFailure, LogAnswer logAnswer) {
    std::int32_t index = 0;
    std::int32_t r = openLogged<LogId::PortalConnectBegin>(
        stream, &index, [&](std::int32_t* i) { return openPortals(ctx, stream, i); },
        [](std::int32_t) { logLine<LogId::PortalConnectFail>(); });
    if (r != 0) return r;
    const QuroAddr& portal = ctx.portalAddrs.entry[index];
    const AddressText addr(portal.addr);
    logLine<LogId::PortalConnected>(addr.c_str(), portal.port, query.IPType);
    buildSwitchRequest(x.request, kRequestSize, query, centerCode, portal, ctx.ProducerID);
    r = exchangeLogged(
        stream, x, [&](const char* request) { logRequest(addr.c_str(), portal.port, request); },
        [&](std::int32_t) {
            logFailure(addr.c_str(), portal.port);
            logLine<LogId::PortalClosed>(addr.c_str(), portal.port);
        });
    if (r != 0) return r;
    stream.close();
    logAnswer(addr.c_str(), portal.port, static_cast<const char*>(x.answer));
    logLine<LogId::PortalClosed>(addr.c_str(), portal.port);
    return 0;
}

}  // namespace zmq
