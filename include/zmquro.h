/* zmquro: learn which trading gateways (switches) a customer should use.
 *
 * The whole interface is five functions and four fixed-layout records. The
 * records are packed byte layouts shared with the caller; every size and
 * offset below is part of the ABI and is checked at compile time.
 *
 * Threads: QURO_InitInstance, QURO_ExitInstance, QURO_GetSwitchList and
 * QURO_RestoralContext are serialised by one process-wide lock, so a query
 * that waits on the network (up to a few seconds per connection) holds the
 * others back. QURO_GetErrorDescribe takes no lock and may be called at any
 * time, before start-up and after shutdown included.
 *
 * Errors: every int32 result is 0 or one of the QURO_ERR_* codes; their texts
 * are GBK (code page 936) and QURO_GetErrorDescribe copies them out. Invalid
 * arguments (a null record for QURO_InitInstance, a null or unusable customer
 * number) are answered with QURO_ERR_INVALID_ARGUMENT (0x101A) and nothing
 * is read through them. */
#ifndef ZMQURO_H
#define ZMQURO_H

#include <stdint.h>

#include "zmquro_errors.h"

/* The release these declarations belong to; the build checks them against
 * the project's version. Within one major version the five functions and
 * the four records keep their form (docs/abi.md). */
#define ZMQURO_VERSION_MAJOR 1
#define ZMQURO_VERSION_MINOR 1
#define ZMQURO_VERSION_PATCH 0
#define ZMQURO_VERSION_STRING "1.1.0"

#if defined(_WIN32)
#if defined(ZMQURO_BUILDING)
#define QURO_API __declspec(dllexport)
#else
#define QURO_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define QURO_API __attribute__((visibility("default")))
#else
#define QURO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* QURO_ERROR_LIST_END only closes the list, since C89 and C++98 allow no
 * comma after the last constant; it is no error code. */
/* clang-format off */
enum {
#define QURO_ENUM_ROW(code, name, utf8, gbk) name = code,
    QURO_ERROR_LIST(QURO_ENUM_ROW)
#undef QURO_ENUM_ROW
    QURO_ERROR_LIST_END
};
/* clang-format on */

/* Values of ProxyInfo.type. Any other value is accepted by QURO_InitInstance;
 * every later connection then fails with QURO_ERR_PROXY_TYPE. */
enum { QURO_PROXY_NONE = 0, QURO_PROXY_SOCKS4 = 1, QURO_PROXY_SOCKS5 = 2, QURO_PROXY_HTTP = 3 };

/* The most portals and the most gateways a record holds. */
#define QURO_MAX_ADDRS 16

#pragma pack(push, 1)

/* Proxy settings, 268 bytes; read only, copied by QURO_InitInstance. Texts are
 * NUL-terminated inside their fields. The password is never logged. */
typedef struct ProxyInfo {
    char proxyUserName[128];
    char proxyPassword[64];
    char proxyAddress[68]; /* numeric IPv4 (dotted) or IPv6 address text */
    int32_t proxyPort;
    int32_t type; /* QURO_PROXY_* */
} ProxyInfo;

/* One address: an IPv4 dotted text or an IPv6 literal (never a host name to
 * resolve), NUL-terminated within 68 bytes, and a TCP port. */
typedef struct QuroAddr {
    char addr[68];
    int32_t port;
} QuroAddr;

/* Portal list given to QURO_InitInstance, 1156 bytes. Entries 0 to number-1
 * are read; a number above 16 uses the first 16, a negative one acts as 0. */
typedef struct PortalAddrs {
    int32_t number;
    QuroAddr entry[QURO_MAX_ADDRS];
} PortalAddrs;

/* Output of QURO_GetSwitchList, 1156 bytes, best gateway first. The library
 * writes number and entries 0 to number-1 only; the rest keep what the caller
 * left there. */
typedef struct SwitchList {
    int32_t number;
    QuroAddr entry[QURO_MAX_ADDRS];
} SwitchList;

#pragma pack(pop)

/* Starts the library: socket layer, encoding library, portal speed probe
 * (about 500 ms at most). WriteLog non-zero writes "zmqurolog.txt" in the
 * working directory. Returns 0, QURO_ERR_WSASTARTUP, or
 * QURO_ERR_INVALID_ARGUMENT for a null record. A second call while started
 * returns 0 and changes nothing. */
QURO_API int32_t QURO_InitInstance(const ProxyInfo* pProxyInfo, const PortalAddrs* pPortalAddrs,
                                   char ProducerID, char WriteLog);

/* Shuts the library down; a call while not started does nothing. */
QURO_API void QURO_ExitInstance(void);

/* Fills *pSwitchList with at most 16 gateways for customer CustNo.
 * SwitchType: the gateway type; OverTime: time-out in ms (the library uses
 * 1, 2 or 3 s per connection); Reserved: ignored; IPType: 0 IPv4, 1 IPv6;
 * QryType: 1 resolves the customer's trading-centre code afresh. */
QURO_API int32_t QURO_GetSwitchList(const char* CustNo, int32_t SwitchType, SwitchList* pSwitchList,
                                    int32_t OverTime, char Reserved, int32_t IPType,
                                    int32_t QryType);

/* Resolves and saves the customer's trading-centre code now. */
QURO_API int32_t QURO_RestoralContext(const char* CustNo);

/* Copies the GBK text of ErrorCode into pDescribe (DescribeSize bytes, always
 * NUL-terminated; a longer text is cut at a byte count). An unknown code gives
 * an all-zero buffer; DescribeSize 0 or less writes nothing. */
QURO_API void QURO_GetErrorDescribe(int32_t ErrorCode, char* pDescribe, int32_t DescribeSize);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZMQURO_H */
