// The road of one QURO_GetSwitchList call: arguments logged and corrected,
// the store asked first, the centre code read from its file or resolved,
// one portal asked for the gateways, the answer parsed into the store and
// taken out into the caller's record.
#include "portal/switch_query.h"

#include <cstring>

#include "log/messages.h"
#include "portal/center_code.h"
#include "portal/center_code_file.h"
#include "portal/conversation.h"
#include "portal/query.h"
#include "portal/switch_answer.h"
#include "stream/connect_stream.h"
#include "text/address.h"

namespace zmq {

namespace {

// Fills `code` from the customer's file, or resolves it first (QryType 1 or
// no file). 0, or QURO_ERR_CENTER_CODE.
std::int32_t centerCodeFor(PortalContext& ctx, CredentialVerdict& credentials, const Query& query,
                           char (&code)[32]) {
    if (query.QryType == 0 && readCenterCode(query.CustNo, code, sizeof(code))) {
        logLine<LogId::CodeFileFound>(code);
        return 0;
    }
    logLine<LogId::CodeFileMissing>();
    logLine<LogId::CodeQueryBegin>();
    std::int32_t r = querySystemCenterCode(ctx, credentials, query);
    if (r != 0) {
        logLine<LogId::CodeQueryFail>(r);
        return QURO_ERR_CENTER_CODE;
    }
    std::memset(code, 0, sizeof(code));
    if (!readCenterCode(query.CustNo, code, sizeof(code))) {
        logLine<LogId::CodeQueryFail>(0);
        return QURO_ERR_CENTER_CODE;
    }
    logLine<LogId::CodeQueryDone>(code);
    return 0;
}

// The gateway-list conversation with the code in hand. A frame of its own,
// never merged into its caller's: its stream and exchange (some 22 KiB)
// would otherwise be on the stack while the resolution runs below them with
// a stream of its own, and a customer's first query would need both.
__attribute__((noinline)) std::int32_t askForSwitchList(PortalContext& ctx,
                                                        CredentialVerdict& credentials,
                                                        const Query& query,
                                                        const char (&code)[32]) {
    CSConnectStream stream(query.OverTime);
    stream.setCredentialVerdict(&credentials);
    Exchange x;
    std::int32_t r = askPortal(
        ctx, stream, query, code, x,
        [&](const char* addr, std::int32_t port, const char* request) {
            logLine<LogId::ListRequest>(static_cast<const char*>(code), addr, port, request);
        },
        [&](const char* addr, std::int32_t port) {
            logLine<LogId::ListExchangeFail>(static_cast<const char*>(code), addr, port);
        },
        [&](const char* addr, std::int32_t port, const char* answer) {
            logLine<LogId::ListAnswer>(static_cast<const char*>(code), addr, port, answer);
        });
    if (r != 0) return r;
    r = storeSwitchAnswer(ctx, x.answer, query.storeKey());
    if (r != 0) {
        logLine<LogId::ParseFail>();
        return r;
    }
    return 0;
}

std::int32_t querySwitchList(PortalContext& ctx, CredentialVerdict& credentials,
                             const Query& query) {
    char code[32];
    std::memset(code, 0, sizeof(code));
    const std::int32_t r = centerCodeFor(ctx, credentials, query, code);
    if (r != 0) return r;
    return askForSwitchList(ctx, credentials, query, code);
}

// The query the road carries: the arguments after their corrections (a
// QryType other than 1 is 0, an IPType outside 0..1 is 0).
Query correctedQuery(const char* CustNo, std::int32_t SwitchType, std::int32_t OverTime,
                     std::int32_t IPType, std::int32_t QryType) {
    Query query;
    query.CustNo = CustNo;
    query.SwitchType = SwitchType;
    query.OverTime = OverTime;
    query.IPType = (IPType < 0 || IPType > 1) ? 0 : IPType;
    query.QryType = QryType == 1 ? 1 : 0;
    return query;
}

}  // namespace

std::int32_t refuseNullSwitchList() {
    logLine<LogId::ArgNullSwitchList>();
    return QURO_ERR_NULL_SWITCHLIST;
}

// Reserved, the caller's reserved byte, is accepted because the exported
// call takes it, and read by nothing: it is no part of the Query.
std::int32_t getSwitchList(PortalContext& ctx, CredentialVerdict& credentials, const char* CustNo,
                           std::int32_t SwitchType, SwitchList* pSwitchList, std::int32_t OverTime,
                           char /*Reserved*/, std::int32_t IPType, std::int32_t QryType) {
    logLine<LogId::ArgCustNo>(CustNo);
    logLine<LogId::ArgSwitchType>(SwitchType);
    logLine<LogId::ArgOverTime>(OverTime);
    logLine<LogId::ArgIPType>(IPType);
    const Query query = correctedQuery(CustNo, SwitchType, OverTime, IPType, QryType);
    logLine<LogId::ArgQryType>(query.QryType);
    ctx.OverTime = query.OverTime;  // for the resolutions that follow
    if (pSwitchList == nullptr) return refuseNullSwitchList();

    ctx.store.takeSwitchInfos(query.storeKey(), pSwitchList);
    if (pSwitchList->number != 0) {
        logLine<LogId::StoreListTaken>(pSwitchList->number);
        // The entries' lines only: nothing to format while the log is off.
        for (int i = 0; runLog().isOn() && i < pSwitchList->number && i < QURO_MAX_ADDRS; ++i) {
            logLine<LogId::StoreListEntry>(i, AddressText(pSwitchList->entry[i].addr).c_str(),
                                           pSwitchList->entry[i].port);
        }
        return 0;
    }

    logLine<LogId::QueryBegin>();
    std::int32_t r = querySwitchList(ctx, credentials, query);
    if (r != 0) {
        logLine<LogId::QueryFail>(r);
        return r;
    }
    ctx.store.takeSwitchInfos(query.storeKey(), pSwitchList);
    if (pSwitchList->number <= 0) return QURO_ERR_NO_GATEWAYS;
    logLine<LogId::QueryDelivered>(pSwitchList->number);
    // The caller's IPType, as given: the lines show what was asked for.
    for (int i = 0; runLog().isOn() && i < pSwitchList->number && i < QURO_MAX_ADDRS; ++i) {
        logLine<LogId::QueryDeliveredEntry>(i, AddressText(pSwitchList->entry[i].addr).c_str(),
                                            pSwitchList->entry[i].port, IPType);
    }
    return 0;
}

}  // namespace zmq
