// The five exported functions. They are thin: take the API lock, check the
// started flag, write their own log lines and hand the work down. Nothing is
// thrown across this boundary: an exception below (only std::bad_alloc can
// arise) is answered with a code.
#include <cstring>
#include <new>

#include "api/error_table.h"
#include "log/messages.h"
#include "platform/platform.h"
#include "portal/center_code.h"
#include "portal/cust_no.h"
#include "portal/switch_query.h"
#include "startup/lifecycle.h"
#include "state/context.h"
#include "stream/credential_verdict.h"
#include "zmquro.h"

using namespace zmq;

namespace {

// Every exported call but QURO_GetErrorDescribe runs under the API lock;
// the started flag is read and written only while it is held, and only
// here: a start-up that succeeds sets it, the shutdown clears it.
plat::Lock g_apiLock;
std::int32_t g_started = 0;

std::int32_t initLocked(const ProxyInfo* pProxyInfo, const PortalAddrs* pPortalAddrs,
                        char ProducerID, char WriteLog) {
    if (g_started != 0) return 0;
    if (pProxyInfo == nullptr || pPortalAddrs == nullptr) return QURO_ERR_INVALID_ARGUMENT;
    runLog().openLog(WriteLog);
    PortalAddrs portals;
    ProxyInfo proxy;
    std::memcpy(&portals, pPortalAddrs, sizeof(portals));
    std::memcpy(&proxy, pProxyInfo, sizeof(proxy));
    // The context keeps its copy; this one holds the
    // password only for the start-up.
    const plat::WipeOnExit wipeProxy(&proxy, sizeof(proxy));
    const std::int32_t r = InitInstance(portalContext(), proxy, portals, ProducerID);
    if (r == 0) g_started = 1;
    return r;
}

// The query and, when it delivered no gateway, one re-resolution of the
// centre code and one more query.
std::int32_t queryWithRepetition(CredentialVerdict& credentials, const char* CustNo,
                                 std::int32_t SwitchType, SwitchList* pSwitchList,
                                 std::int32_t OverTime, char Reserved, std::int32_t IPType,
                                 std::int32_t QryType) {
    PortalContext& ctx = portalContext();
    std::int32_t r = getSwitchList(ctx, credentials, CustNo, SwitchType, pSwitchList, OverTime,
                                   Reserved, IPType, QryType);
    if (pSwitchList != nullptr && pSwitchList->number <= 0) {
        if (restoralSystemCenterCode(ctx, credentials, CustNo, SwitchType, IPType) == 0) {
            r = getSwitchList(ctx, credentials, CustNo, SwitchType, pSwitchList, OverTime, Reserved,
                              IPType, QryType);
        }
    }
    return r;
}

std::int32_t switchListLocked(CredentialVerdict& credentials, const char* CustNo,
                              std::int32_t SwitchType, SwitchList* pSwitchList,
                              std::int32_t OverTime, char Reserved, std::int32_t IPType,
                              std::int32_t QryType) {
    if (g_started == 0) return QURO_ERR_NOT_STARTED;
    // A customer number that cannot name a file touches neither the
    // network nor any file, and the record stays as it is. A null record is
    // the caller's first fault, though: it keeps its own code and log line
    // whatever the number, and an unusable number (null, or holding line
    // ends, say) is then not written to the log.
    const bool usable = isUsableCustNo(CustNo);
    if (!usable && pSwitchList != nullptr) return QURO_ERR_INVALID_ARGUMENT;
    logLine<LogId::ApiQueryBegin>();
    const std::int32_t r = usable
                               ? queryWithRepetition(credentials, CustNo, SwitchType, pSwitchList,
                                                     OverTime, Reserved, IPType, QryType)
                               : refuseNullSwitchList();
    logLine<LogId::ApiQueryEnd>();
    return r;
}

std::int32_t restoralLocked(CredentialVerdict& credentials, const char* CustNo) {
    if (g_started == 0) return QURO_ERR_NOT_STARTED;
    if (!isUsableCustNo(CustNo)) return QURO_ERR_INVALID_ARGUMENT;
    logLine<LogId::ApiRestoralBegin>();
    std::int32_t r = restoralSystemCenterCode(portalContext(), credentials, CustNo, 6, 0);
    logLine<LogId::ApiRestoralEnd>();
    return r;
}

// Runs `body(credentials)` under the API lock; an allocation failure below
// becomes `onFailure` instead of crossing the C boundary. `credentials` is
// the call's own verdict on the proxy credentials, handed to everything
// that connects in the call: a password the proxy refused is not presented
// again in that call, and the next call starts knowing nothing. (The
// start-up's speed probe keeps one of its own, since its workers may
// outlive the call.)
template <typename Body>
std::int32_t underApiLock(std::int32_t onFailure, Body body) {
    plat::LockGuard g(g_apiLock);
    CredentialVerdict credentials;
    try {
        return body(credentials);
    } catch (...) {
        return onFailure;
    }
}

}  // namespace

extern "C" {

QURO_API int32_t QURO_InitInstance(const ProxyInfo* pProxyInfo, const PortalAddrs* pPortalAddrs,
                                   char ProducerID, char WriteLog) {
    return underApiLock(QURO_ERR_WSASTARTUP, [&](CredentialVerdict&) {
        return initLocked(pProxyInfo, pPortalAddrs, ProducerID, WriteLog);
    });
}

QURO_API void QURO_ExitInstance(void) {
    underApiLock(0, [](CredentialVerdict&) {
        if (g_started != 0) {
            g_started = 0;
            ExitInstance();
            runLog().closeLog();
        }
        return 0;
    });
}

QURO_API int32_t QURO_GetSwitchList(const char* CustNo, int32_t SwitchType, SwitchList* pSwitchList,
                                    int32_t OverTime, char Reserved, int32_t IPType,
                                    int32_t QryType) {
    return underApiLock(QURO_ERR_NO_GATEWAYS, [&](CredentialVerdict& credentials) {
        return switchListLocked(credentials, CustNo, SwitchType, pSwitchList, OverTime, Reserved,
                                IPType, QryType);
    });
}

QURO_API int32_t QURO_RestoralContext(const char* CustNo) {
    return underApiLock(QURO_ERR_CENTER_CODE, [&](CredentialVerdict& credentials) {
        return restoralLocked(credentials, CustNo);
    });
}

QURO_API void QURO_GetErrorDescribe(int32_t ErrorCode, char* pDescribe, int32_t DescribeSize) {
    if (pDescribe == nullptr || DescribeSize <= 0) return;
    std::memset(pDescribe, 0, static_cast<std::size_t>(DescribeSize));
    const char* text = errorTextGbk(ErrorCode);
    if (text == nullptr) return;
    std::size_t n = std::strlen(text);
    std::size_t room = static_cast<std::size_t>(DescribeSize) - 1;
    std::memcpy(pDescribe, text, n < room ? n : room);
}

}  // extern "C"
