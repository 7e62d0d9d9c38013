// Compile-time proof that the records keep the byte layout callers rely on.
#include <cstddef>

#include "zmquro.h"

// The port follows at 260, leaving 68 bytes for the address and any padding, and the type fills
// the last 4 bytes: 264 + 4 = 268.
static_assert(sizeof(ProxyInfo) == 268, "ProxyInfo size");
static_assert(offsetof(ProxyInfo, proxyUserName) == 0, "proxyUserName offset");
static_assert(offsetof(ProxyInfo, proxyPassword) == 128, "proxyPassword offset");
static_assert(offsetof(ProxyInfo, proxyAddress) == 192, "proxyAddress offset");
static_assert(offsetof(ProxyInfo, proxyPort) == 260, "proxyPort offset");
static_assert(offsetof(ProxyInfo, type) == 264, "type offset");

// An array of these advances by 72 bytes: 68 up to the port, then 4 more.
static_assert(sizeof(QuroAddr) == 72, "QuroAddr size");
static_assert(offsetof(QuroAddr, addr) == 0, "addr offset");
static_assert(offsetof(QuroAddr, port) == 68, "port offset");

// 4 bytes of number plus 16 entries of 72 make 1156.
static_assert(sizeof(PortalAddrs) == 1156, "PortalAddrs size");
static_assert(offsetof(PortalAddrs, number) == 0, "PortalAddrs.number offset");
static_assert(offsetof(PortalAddrs, entry) == 4, "PortalAddrs.entry offset");
static_assert(offsetof(PortalAddrs, entry[15].addr) == 4 + 72 * 15, "last addr offset");
// 4 + 72 * 15 + 68 = 1152, so the last port ends the record.
static_assert(offsetof(PortalAddrs, entry[15].port) == 72 + 72 * 15, "last port offset");

// Same size and entry positions as PortalAddrs.
static_assert(sizeof(SwitchList) == 1156, "SwitchList size");
static_assert(offsetof(SwitchList, number) == 0, "SwitchList.number offset");
static_assert(offsetof(SwitchList, entry) == 4, "SwitchList.entry offset");
static_assert(offsetof(SwitchList, entry[15].port) == 72 + 72 * 15, "last port offset");
