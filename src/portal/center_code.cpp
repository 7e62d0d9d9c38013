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

constexpr int kRequest = 256;
constexpr int kAnswer = 2048;

// The address text of a SwitchList entry, NUL-terminated within its field.
struct Addr {
    char text[68];
    std::int32_t port;
};

Addr addrOf(const QuroAddr& e) {
    Addr a;
    std::memcpy(a.text, e.addr, sizeof(a.text) - 1);
    a.text[sizeof(a.text) - 1] = '\0';
    a.port = e.port;
    return a;
}

char firstOfField(const char* answer, int n) {
    char f[2] = {0, 0};
    getField(answer, n, f, sizeof(f), '|');
    return f[0];
}

// Asks the portal for the gateways that can resolve the code. 0 with the
// list in `gateways`, or the code that ends the resolution.
std::int32_t lookupGateways(CPortalContext& ctx, CSConnectStream& stream, const char* CustNo,
                            std::int32_t type, std::int32_t IPType, SwitchList* gateways) {
    logLine<LogId::PortalConnectBegin>();
    std::int32_t index = 0;
    std::int32_t r = openPortals(ctx, stream, &index);
    if (r != 0) {
        logLine<LogId::PortalConnectFail>();
        stream.close();
        return r;
    }
    const Addr portal = addrOf(ctx.portalAddrs.entry[index]);
    logLine<LogId::PortalConnected>(portal.text, portal.port, IPType);
    char request[kRequest];
    std::memset(request, 0, sizeof(request));
    buildSwitchRequest(request, sizeof(request), CustNo, "", type, ctx.portalAddrs.entry[index],
                       ctx.ProducerID, IPType);
    logLine<LogId::LookupRequest>(request);
    char answer[kAnswer];
    std::memset(answer, 0, sizeof(answer));
    r = stream.sendAndrecv(request, answer, sizeof(answer));
    if (r != 0) {
        logLine<LogId::LookupExchangeFail>();
        logLine<LogId::PortalClosed>(portal.text, portal.port);
        stream.close();
        return r;
    }
    stream.close();
    logLine<LogId::LookupAnswer>(answer);
    logLine<LogId::PortalClosed>(portal.text, portal.port);
    r = storeSwitchAnswer(ctx, answer, CustNo, type, IPType);
    if (r != 0) {
        logLine<LogId::ParseFail>();
        return r;
    }
    ctx.store.takeSwitchInfos(CustNo, type, IPType, gateways);
    if (gateways->number < 1) {
        logLine<LogId::LookupNoGateway>();
        return QURO_ERR_NO_LOOKUP_GATEWAY;
    }
    return 0;
}

// One gateway of the walk: login, then the centre-code query. 0 with the
// code's answer in `answer`, or the gateway's failure code.
std::int32_t askGateway(CPortalContext& ctx, CSConnectStream& stream, const char* CustNo,
                        std::int32_t IPType, const QuroAddr& gateway, int g, char* answer) {
    const Addr gw = addrOf(gateway);
    PortalAddrs one;
    std::memset(&one, 0, sizeof(one));
    one.number = 1;
    std::memcpy(one.entry[0].addr, gw.text, sizeof(gw.text));
    one.entry[0].port = gw.port;
    logLine<LogId::GatewayConnectBegin>();
    std::int32_t index = 0;
    std::int32_t r = openGateways(ctx, stream, one, IPType, &index);
    if (r != 0) {
        logLine<LogId::GatewayConnectFail>(r);
        stream.close();
        return r;
    }
    logLine<LogId::GatewayConnected>(gw.text, gw.port, g);

    char request[kRequest];
    std::memset(request, 0, sizeof(request));
    std::memset(answer, 0, kAnswer);
    buildLoginRequest(request, sizeof(request), CustNo);
    logLine<LogId::LoginRequest>(gw.text, gw.port, request);
    r = stream.sendAndrecv(request, answer, kAnswer);
    if (r != 0) {
        logLine<LogId::LoginExchangeFail>(gw.text, gw.port);
        logLine<LogId::GatewayClosed>(gw.text, gw.port);
        stream.close();
        return r;
    }
    logLine<LogId::LoginAnswer>(gw.text, gw.port, answer);
    if (firstOfField(answer, 3) == 'N') {
        logLine<LogId::LoginRefused>(gw.text, gw.port);
        logLine<LogId::GatewayClosed>(gw.text, gw.port);
        stream.close();
        return QURO_ERR_LOGIN_REFUSED;
    }

    std::memset(request, 0, sizeof(request));
    std::memset(answer, 0, kAnswer);
    buildCenterCodeQuery(request, sizeof(request), CustNo);
    logLine<LogId::CodeRequest>(gw.text, gw.port, request);
    r = stream.sendAndrecv(request, answer, kAnswer);
    if (r != 0) {
        logLine<LogId::CodeExchangeFail>(gw.text, gw.port, r);
        stream.close();
        return r;
    }
    stream.close();
    logLine<LogId::CodeAnswer>(gw.text, gw.port, answer);
    logLine<LogId::GatewayClosed>(gw.text, gw.port);
    if (firstOfField(answer, 3) == 'N') {
        char code[32], text[256];
        std::memset(code, 0, sizeof(code));
        std::memset(text, 0, sizeof(text));
        getField(answer, 4, code, sizeof(code), '|');
        getField(answer, 5, text, sizeof(text), '|');
        logLine<LogId::CodeRefused>(gw.text, gw.port, code, text);
        return QURO_ERR_NO_CENTER_CODE;
    }
    return 0;
}

}  // namespace

std::int32_t querySystemCenterCode(CPortalContext& ctx, const char* CustNo, std::int32_t OverTime,
                                   std::int32_t SwitchType, std::int32_t IPType) {
    const std::int32_t type = SwitchType == 8 ? 8 : 6;
    CSConnectStream stream(OverTime);
    SwitchList gateways;
    std::memset(&gateways, 0, sizeof(gateways));
    std::int32_t r = lookupGateways(ctx, stream, CustNo, type, IPType, &gateways);
    if (r != 0) return r;

    char answer[kAnswer];
    for (int g = 0; g < gateways.number; ++g) {
        r = askGateway(ctx, stream, CustNo, IPType, gateways.entry[g], g, answer);
        if (r != 0) continue;  // only the last gateway's failure is returned
        char code[32];
        std::memset(code, 0, sizeof(code));
        getField(answer, 5, code, sizeof(code), '|');
        if (!writeCenterCode(CustNo, code)) {
            // Reported by the query that then cannot read the file; the
            // line says why.
            logLine<LogId::CodeFileWriteFail>(CustNo);
        }
        return 0;
    }
    return r;
}

std::int32_t restoralSystemCenterCode(CPortalContext& ctx, const char* CustNo,
                                      std::int32_t SwitchType, std::int32_t IPType) {
    logLine<LogId::RestoralBegin>();
    std::int32_t r = querySystemCenterCode(ctx, CustNo, ctx.OverTime, SwitchType, IPType);
    logLine<LogId::RestoralEnd>();
    return r;
}

}  // namespace zmq
