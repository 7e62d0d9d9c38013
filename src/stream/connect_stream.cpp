#include "stream/connect_stream.h"

#include <algorithm>
#include <cstring>

#include "log/messages.h"
#include "morv_encode.h"
#include "stream/entry_list.h"
#include "stream/proxy_link.h"
#include "text/address.h"

namespace zmq {

namespace {
bool isProxied(const ProxyInfo& p) {
    return p.type == QURO_PROXY_SOCKS4 || p.type == QURO_PROXY_SOCKS5 || p.type == QURO_PROXY_HTTP;
}

// Both fields empty: nothing to spare, so no verdict is asked and nothing
// waits.
bool hasCredentials(const ProxyInfo& p) {
    return p.proxyUserName[0] != '\0' || p.proxyPassword[0] != '\0';
}

// The direct connection: the entries in order until one connects. A mixed
// list fails over across families when familyPerEntry: each entry gets a
// socket of its own family. Every attempt waits at most the time-out.
// logged: an IPv4 attempt writes its own lines; the speed probe's
// attempts, and every IPv6 one, are quiet. logFigure: the third value of
// each attempt's two lines, nothing more. *reached: the family of the
// address connected to.
std::int32_t connect_normal(StreamSocket& sock, const PortalAddrs& list, bool familyPerEntry,
                            std::int32_t logFigure, bool logged, std::int32_t* connectedIndex,
                            plat::Family* reached) {
    const int count = entryCount(list);
    for (int i = 0; i < count; ++i) {
        char addr[68];
        entryAddress(list, i, addr);
        const std::int32_t port = list.entry[i].port;
        plat::SockAddr to;
        const bool usable = numericEndpoint(addr, port, &to);
        // Every IPv6 literal has two colons: a parsed IPv6 address needs no
        // second look at its text.
        const bool v6Text = (usable && to.family == plat::Family::V6) || isIPv6Literal(addr);
        // An IPv4-mapped text names an IPv4 host: an IPv4 socket, whatever
        // family the caller fixed.
        const bool mapped = usable && v6Text && to.family == plat::Family::V4;
        const plat::Family family = (familyPerEntry || mapped) && usable ? to.family : sock.family;
        logLine<LogId::ConnectAttempt>(addr, port, logFigure, v6Text ? 1 : 0);
        int result = -1;
        bool timedOut = false;
        if ((i > 0 || family != sock.family) && !sock.renew(family)) {
            // No socket for this entry (no IPv6 on the machine, no
            // descriptor left): it fails like an unreachable address.
            sock.lastError = plat::lastSocketError();
        } else if (!usable) {
            // Not a numeric address with a usable port: never resolved,
            // never connected; it fails like an unreachable address.
            sock.lastError = plat::invalidAddressError();
        } else {
            const bool quiet = !(to.family == plat::Family::V4 && logged);
            result = sock.connectBounded(to, quiet, &timedOut);
        }
        if (result == 0) {
            *connectedIndex = i;
            *reached = to.family;
            return 0;
        }
        logLine<LogId::ConnectAttemptFail>(addr, port, logFigure, sock.lastError, result);
    }
    sock.close();
    return QURO_ERR_CONNECT;
}

// The part of `from` a connection step reads: the count, the entries it
// covers, and entry 0 even when it covers none (open reads its address).
void copyList(PortalAddrs* to, const PortalAddrs& from) {
    const int used = std::max(entryCount(from), 1);
    to->number = from.number;
    std::memcpy(to->entry, from.entry, sizeof(from.entry[0]) * static_cast<std::size_t>(used));
}

}  // namespace

CSConnectStream::CSConnectStream(std::int32_t timeoutMs)
    : socket_(streamTimeoutMs(timeoutMs)), codecState_(MORV_STATE_INITIAL), requestNo_(0) {
    // The address list and the buffers are written before they are read:
    // open() and probeConnect() copy in the entries a step reads, the codec
    // writes frames.
    std::memset(decodeWork_, 0, sizeof(decodeWork_));
    std::memset(answerKey_, 0, sizeof(answerKey_));
    std::memset(requestKey_, 0, sizeof(requestKey_));
}

CSConnectStream::~CSConnectStream() { close(); }

void CSConnectStream::close() { socket_.close(); }

std::int32_t CSConnectStream::open(const ProxyInfo& proxy, const PortalAddrs& list,
                                   std::int32_t* connectedIndex, FamilySetting family,
                                   std::int32_t logFigure) {
    logLine<LogId::OpenBegin>();
    reachedDirectIPv4_ = false;
    credentialWaitedMs_ = 0;
    copyList(&addrList_, list);
    // A socket still open from an earlier conversation is closed, not lost.
    socket_.close();
    requestNo_ = 0;

    // Through a proxy the socket reaches the proxy machine, so it takes the
    // proxy address's family; the target's family only shapes the request.
    bool v6;
    if (isProxied(proxy)) {
        v6 = proxyFamily(proxy) == plat::Family::V6;
    } else if (family == FamilySetting::FromEachEntry) {
        char first[68];
        entryAddress(addrList_, 0, first);  // read even when the count is 0
        v6 = isIPv6Literal(first);
    } else {
        v6 = family == FamilySetting::FixedIPv6;
    }
    familyPerEntry_ = family == FamilySetting::FromEachEntry;
    socket_.family = v6 ? plat::Family::V6 : plat::Family::V4;
    const bool opened = socket_.open(false);
    if (v6) logLine<LogId::OpenSocketV6>();
    if (!opened) return QURO_ERR_SOCKET;
    socket_.withOptions = true;
    socket_.recvTimeoutSet = plat::sockSetTimeouts(socket_.fd, socket_.timeoutMs) == 0;

    if (proxy.type == QURO_PROXY_NONE) {
        logLine<LogId::OpenDirect>();
    }
    std::int32_t r = connectVia(proxy, connectedIndex, logFigure, true);
    if (r != 0) return r;
    logLine<LogId::OpenKeyExchange>();
    r = exchangeKey();
    if (r != 0) return r;
    logLine<LogId::OpenEnd>();
    return 0;
}

std::int32_t CSConnectStream::probeConnect(const ProxyInfo& proxy, const PortalAddrs& list) {
    credentialWaitedMs_ = 0;
    copyList(&addrList_, list);
    socket_.close();
    // Directly, each entry is timed with a socket of its own family, as
    // open connects it: an IPv6 portal's attempt on an IPv4 socket would
    // fail at once and rank it first, alive or not.
    plat::Family family = plat::Family::V4;
    plat::SockAddr first;
    if (isProxied(proxy)) {
        family = proxyFamily(proxy);
    } else if (entryCount(addrList_) > 0 && entryEndpoint(addrList_, 0, &first)) {
        family = first.family;
    }
    familyPerEntry_ = !isProxied(proxy);
    socket_.family = family;
    socket_.withOptions = probeTimeouts_;
    if (!socket_.open(socket_.withOptions)) return QURO_ERR_SOCKET;
    std::int32_t index = 0;
    std::int32_t r = connectVia(proxy, &index, 0, false);
    close();
    return r;
}

std::int32_t CSConnectStream::connectVia(const ProxyInfo& proxy, std::int32_t* connectedIndex,
                                         std::int32_t logFigure, bool logged) {
    if (proxy.type == QURO_PROXY_NONE) {
        plat::Family reached = plat::Family::V6;
        const std::int32_t r = connect_normal(socket_, addrList_, familyPerEntry_, logFigure,
                                              logged, connectedIndex, &reached);
        reachedDirectIPv4_ = r == 0 && reached == plat::Family::V4;
        return r;
    }
    ProxyIo io(socket_, proxy, addrList_);
    io.credentials = hasCredentials(proxy) ? credentials_ : nullptr;
    std::int32_t r = QURO_ERR_PROXY_TYPE;
    switch (proxy.type) {
        case QURO_PROXY_SOCKS4:
            r = connectSocks4(io, connectedIndex);
            break;
        case QURO_PROXY_SOCKS5:
            r = connectSocks5(io, connectedIndex);
            break;
        case QURO_PROXY_HTTP:
            r = connectHttpProxy(io, connectedIndex);
            break;
        default:
            break;
    }
    credentialWaitedMs_ = io.credentialWaitedMs;
    return r;
}

}  // namespace zmq
