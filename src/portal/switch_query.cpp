// The road of one QURO_GetSwitchList call: arguments logged and corrected,
// the store asked first, the centre code read from its file or resolved,
// one portal asked for the gateways, the answer parsed into the store and
// taken out into the caller's record.
#include "portal/switch_query.h"

#include <cstring>
#include <string>

#include "log/run_log.h"
#include "portal/center_code.h"
#include "portal/center_code_file.h"
#include "portal/conversation.h"
#include "portal/requests.h"
#include "portal/switch_answer.h"
#include "stream/connect_stream.h"

namespace zmq {

namespace {

constexpr std::size_t kLine = 128;
constexpr std::size_t kWideLine = 1024;  // quotes whole requests and answers
constexpr int kRequest = 256;
constexpr int kAnswer = 2048;

// A 68-byte address field as a NUL-terminated text.
std::string addrText(const char* field) { return std::string(field, strnlen(field, 67)); }

// Fills `code` from the customer's file, or resolves it first (QryType 1 or
// no file). 0, or QURO_ERR_CENTER_CODE.
std::int32_t centerCodeFor(CPortalContext& ctx, const char* CustNo, std::int32_t SwitchType,
                           std::int32_t OverTime, std::int32_t IPType, std::int32_t QryType,
                           char (&code)[32]) {
    if (QryType == 0 && readCenterCode(CustNo, code, sizeof(code))) {
        logf(kWideLine, "get system center code from local .. ... success! SystemCenterCode: %s",
             code);
        return 0;
    }
    runLog().writeLine("get system center code from local...not exist");
    runLog().writeLine("query system center code ... ...");
    std::int32_t r = querySystemCenterCode(ctx, CustNo, OverTime, SwitchType, IPType);
    if (r != 0) {
        logf(kWideLine, "query system center code .. ... fail: %d", r);
        return QURO_ERR_CENTER_CODE;
    }
    std::memset(code, 0, sizeof(code));
    if (!readCenterCode(CustNo, code, sizeof(code))) {
        logf(kWideLine, "query system center code .. ... fail: %d", 0);
        return QURO_ERR_CENTER_CODE;
    }
    logf(kWideLine, "query system center code .. ... success! SystemCenterCode: %s", code);
    return 0;
}

std::int32_t querySwitchList(CPortalContext& ctx, const char* CustNo, std::int32_t SwitchType,
                             std::int32_t OverTime, std::int32_t IPType, char /*Reserved*/,
                             std::int32_t QryType) {
    char code[32];
    std::memset(code, 0, sizeof(code));
    std::int32_t r = centerCodeFor(ctx, CustNo, SwitchType, OverTime, IPType, QryType, code);
    if (r != 0) return r;

    CSConnectStream stream(OverTime);
    runLog().writeLine("connect portal ... ...");
    std::int32_t index = 0;
    r = openPortals(ctx, stream, &index);
    if (r != 0) {
        runLog().writeLine("connect portal ... fail");
        stream.close();
        return r;
    }
    const QuroAddr& portal = ctx.portalAddrs.entry[index];
    const std::string addr = addrText(portal.addr);
    logf(kWideLine, "connect porta ( %s:%d ) ... ... success , %d", addr.c_str(), portal.port,
         IPType);

    char request[kRequest];
    std::memset(request, 0, sizeof(request));
    buildSwitchRequest(request, sizeof(request), CustNo, code, SwitchType, portal, ctx.ProducerID,
                       IPType);
    logf(kWideLine, "query switch ( systemCentercode: %s ) to portal ( %s:%d ) request : %s", code,
         addr.c_str(), portal.port, request);
    char answer[kAnswer];
    std::memset(answer, 0, sizeof(answer));
    r = stream.sendAndrecv(request, answer, sizeof(answer));
    if (r != 0) {
        logf(kWideLine,
             "send or recv query switch ( systemCentercode: %s ) to portal ( %s:%d ) ... ...fail",
             code, addr.c_str(), portal.port);
        logf(kWideLine, "close connect porta ( %s:%d ) ... ... success", addr.c_str(), portal.port);
        stream.close();
        return r;
    }
    stream.close();
    logf(kWideLine, "query switch ( systemCentercode: %s ) to portal ( %s:%d ) answer : %s", code,
         addr.c_str(), portal.port, answer);
    logf(kWideLine, "close connect porta ( %s:%d ) ... ... success", addr.c_str(), portal.port);
    r = storeSwitchAnswer(ctx, answer, CustNo, SwitchType, IPType);
    if (r != 0) {
        runLog().writeLine("parse answer ... fail");
        return r;
    }
    return 0;
}

}  // namespace

std::int32_t refuseNullSwitchList() {
    runLog().writeLine("out Arg:pSwitchList...NULL:0x1010");
    return QURO_ERR_NULL_SWITCHLIST;
}

std::int32_t getSwitchList(CPortalContext& ctx, const char* CustNo, std::int32_t SwitchType,
                           SwitchList* pSwitchList, std::int32_t OverTime, char Reserved,
                           std::int32_t IPType, std::int32_t QryType) {
    logf(kLine, "input Arg:CustNo...%s", CustNo);
    logf(kLine, "input Arg:SwitchType...%d", SwitchType);
    logf(kLine, "input Arg:OverTime...%d", OverTime);
    logf(kLine, "input Arg:IPType...%d", IPType);
    const std::int32_t qry = QryType == 1 ? 1 : 0;
    logf(kLine, "input Arg:QryType...%d", qry);
    const std::int32_t family = (IPType < 0 || IPType > 1) ? 0 : IPType;
    ctx.OverTime = OverTime;
    if (pSwitchList == nullptr) return refuseNullSwitchList();

    ctx.store.takeSwitchInfos(CustNo, SwitchType, family, pSwitchList);
    if (pSwitchList->number != 0) {
        logf(kLine, "get SwitchInfos from memory .. ... success! switch number: %d",
             pSwitchList->number);
        for (int i = 0; i < pSwitchList->number && i < QURO_MAX_ADDRS; ++i) {
            logf(kLine, "... ... switch%d: %s:%d", i, addrText(pSwitchList->entry[i].addr).c_str(),
                 pSwitchList->entry[i].port);
        }
        return 0;
    }

    runLog().writeLine("query switch list from portal ... ... ");
    std::int32_t r = querySwitchList(ctx, CustNo, SwitchType, OverTime, family, Reserved, qry);
    if (r != 0) {
        logf(kLine, "query switch list from portal .. ... fail: %d", r);
        return r;
    }
    ctx.store.takeSwitchInfos(CustNo, SwitchType, family, pSwitchList);
    if (pSwitchList->number <= 0) return QURO_ERR_NO_GATEWAYS;
    logf(kLine, "query switch list from portal ! switch number: %d", pSwitchList->number);
    for (int i = 0; i < pSwitchList->number && i < QURO_MAX_ADDRS; ++i) {
        logf(kLine, "... ... switch%d: %s:%d, %d", i, addrText(pSwitchList->entry[i].addr).c_str(),
             pSwitchList->entry[i].port, IPType);
    }
    return 0;
}

}  // namespace zmq
