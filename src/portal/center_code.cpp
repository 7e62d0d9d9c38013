// Resolution of a customer's trading-centre code: one gateway-list request
// to a portal with an empty centre code, then a walk of that list's
// gateways (login, then the centre-code query on the same connection). The
// first gateway that gives the code ends the walk; only the last gateway's
// failure is returned, the others appear in the run log.
#include "portal/center_code.h"

#include <cstring>

#include "state/context.h"
#include "log/messages.h"
#include "portal/center_code_file.h"
#include "portal/conversation.h"
#include "portal/requests.h"
#include "portal/switch_answer.h"
#include "stream/connect_stream.h"
#include "text/fields.h"

namespace zmq {

namespace {

char firstOfField(const char* answer, int n) {
    char f[2] = {0, 0};
    getField(answer, n, f, sizeof(f), '|');
    return f[0];
}

// Asks the portal for the gateways that can resolve the code: the lookup
// is a query of its own gateway type, with an empty centre code. 0 with the
// list in `gateways`, or the code that ends the resolution.
std::int32_t lookupGateways(PortalContext& ctx, CSConnectStream& stream, const Query& lookup,
                            SwitchList* gateways) {
    Exchange x;
    std::int32_t r = askPortal(
        ctx, stream, lookup, "", x,
        [](const char*, std::int32_t, const char* request) {
            logLine<LogId::LookupRequest>(request);
        },
        [](const char*, std::int32_t) { logLine<LogId::LookupExchangeFail>(); },
        [](const char*, std::int32_t, const char* answer) {
            logLine<LogId::LookupAnswer>(answer);
        });
    if (r != 0) return r;
    r = storeSwitchAnswer(ctx, x.answer, lookup.storeKey());
    if (r != 0) {
        logLine<LogId::ParseFail>();
        return r;
    }
    ctx.store.takeSwitchInfos(lookup.storeKey(), gateways);
    if (gateways->number < 1) {
        logLine<LogId::LookupNoGateway>();
        return QURO_ERR_NO_LOOKUP_GATEWAY;
    }
    return 0;
}

// One gateway of the walk: login, then the centre-code query. 0 with the
// code's answer in x.answer, or the gateway's failure code.
std::int32_t askGateway(PortalContext& ctx, CSConnectStream& stream, const Query& query,
                        const QuroAddr& gateway, int g, Exchange& x) {
    const AddressText gw(gateway.addr);
    const std::int32_t port = gateway.port;
    PortalAddrs one;
    std::memset(&one, 0, sizeof(one));
    one.number = 1;
    std::memcpy(one.entry[0].addr, gw.c_str(), std::strlen(gw.c_str()));
    one.entry[0].port = port;
    std::int32_t index = 0;
    std::int32_t r = openLogged<LogId::GatewayConnectBegin>(
        stream, &index, [&](std::int32_t* i) { return openGateways(ctx, stream, one, query, i); },
        [](std::int32_t code) { logLine<LogId::GatewayConnectFail>(code); });
    if (r != 0) return r;
    logLine<LogId::GatewayConnected>(gw.c_str(), port, g);

    std::memset(x.request, 0, sizeof(x.request));
    buildLoginRequest(x.request, sizeof(x.request), query.CustNo);
    r = exchangeLogged(
        stream, x,
        [&](const char* request) { logLine<LogId::LoginRequest>(gw.c_str(), port, request); },
        [&](std::int32_t) {
            logLine<LogId::LoginExchangeFail>(gw.c_str(), port);
            logLine<LogId::GatewayClosed>(gw.c_str(), port);
        });
    if (r != 0) return r;
    logLine<LogId::LoginAnswer>(gw.c_str(), port, static_cast<const char*>(x.answer));
    if (firstOfField(x.answer, 3) == 'N') {
        logLine<LogId::LoginRefused>(gw.c_str(), port);
        logLine<LogId::GatewayClosed>(gw.c_str(), port);
        stream.close();
        return QURO_ERR_LOGIN_REFUSED;
    }

    std::memset(x.request, 0, sizeof(x.request));
    buildCenterCodeQuery(x.request, sizeof(x.request), query.CustNo);
    r = exchangeLogged(
        stream, x,
        [&](const char* request) { logLine<LogId::CodeRequest>(gw.c_str(), port, request); },
        [&](std::int32_t code) { logLine<LogId::CodeExchangeFail>(gw.c_str(), port, code); });
    if (r != 0) return r;
    stream.close();
    logLine<LogId::CodeAnswer>(gw.c_str(), port, static_cast<const char*>(x.answer));
    logLine<LogId::GatewayClosed>(gw.c_str(), port);
    if (firstOfField(x.answer, 3) == 'N') {
        char code[32], text[256];
        std::memset(code, 0, sizeof(code));
        std::memset(text, 0, sizeof(text));
        getField(x.answer, 4, code, sizeof(code), '|');
        getField(x.answer, 5, text, sizeof(text), '|');
        logLine<LogId::CodeRefused>(gw.c_str(), port, static_cast<const char*>(code),
                                    static_cast<const char*>(text));
        return QURO_ERR_NO_CENTER_CODE;
    }
    return 0;
}

}  // namespace

std::int32_t querySystemCenterCode(PortalContext& ctx, CredentialVerdict& credentials,
                                   const Query& query) {
    Query lookup = query;
    lookup.SwitchType = query.SwitchType == 8 ? 8 : 6;
    CSConnectStream stream(query.OverTime);
    stream.setCredentialVerdict(&credentials);
    SwitchList gateways;
    std::memset(&gateways, 0, sizeof(gateways));
    std::int32_t r = lookupGateways(ctx, stream, lookup, &gateways);
    if (r != 0) return r;

    Exchange x;
    for (int g = 0; g < gateways.number; ++g) {
        r = askGateway(ctx, stream, lookup, gateways.entry[g], g, x);
        if (r != 0) continue;  // only the last gateway's failure is returned
        char code[32];
        std::memset(code, 0, sizeof(code));
        getField(x.answer, 5, code, sizeof(code), '|');
        // The answer's line end is no part of the code. A code that would
        // still end its file's line or open a field of the request counts
        // as none from this gateway.
        cutLineEnd(code);
        if (!isUsableCenterCode(code)) {
            logLine<LogId::CodeUnusable>(AddressText(gateways.entry[g].addr).c_str(),
                                         gateways.entry[g].port);
            r = QURO_ERR_NO_CENTER_CODE;
            continue;
        }
        if (!writeCenterCode(query.CustNo, code)) {
            // Reported by the query that then cannot read the file; the
            // line says why.
            logLine<LogId::CodeFileWriteFail>(query.CustNo);
        }
        return 0;
    }
    return r;
}

std::int32_t restoralSystemCenterCode(PortalContext& ctx, CredentialVerdict& credentials,
                                      const char* CustNo, std::int32_t SwitchType,
                                      std::int32_t IPType) {
    logLine<LogId::RestoralBegin>();
    Query query;
    query.CustNo = CustNo;
    query.SwitchType = SwitchType;
    query.OverTime = ctx.OverTime;
    query.IPType = IPType;
    std::int32_t r = querySystemCenterCode(ctx, credentials, query);
    logLine<LogId::RestoralEnd>();
    return r;
}

}  // namespace zmq
