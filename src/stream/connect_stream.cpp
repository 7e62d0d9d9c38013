#include "stream/connect_stream.h"

#include <cstring>

#include "log/messages.h"
#include "text/address.h"

namespace zmq {

namespace {
bool isProxied(const ProxyInfo& p) {
    return p.type == QURO_PROXY_SOCKS4 || p.type == QURO_PROXY_SOCKS5 || p.type == QURO_PROXY_HTTP;
}
}  // namespace

int entryCount(const PortalAddrs& list) {
    if (list.number < 0) return 0;
    return list.number > QURO_MAX_ADDRS ? QURO_MAX_ADDRS : list.number;
}

void entryAddress(const PortalAddrs& list, int i, char out[68]) {
    std::memcpy(out, list.entry[i].addr, 67);
    out[67] = '\0';
}

bool entryEndpoint(const PortalAddrs& list, int i, plat::SockAddr* out) {
    char text[68];
    entryAddress(list, i, text);
    return numericEndpoint(text, list.entry[i].port, out);
}

std::int32_t CSConnectStream::mapTimeout(std::int32_t timeoutMs) {
    if (timeoutMs >= 3000) return 3000;
    if (timeoutMs > 1000) return 2000;
    return 1000;
}

CSConnectStream::CSConnectStream(std::int32_t timeoutMs)
    : overTime_(mapTimeout(timeoutMs)), codecState_(1256), requestNo_(0) {
    // The address list and the buffers are written before they are read:
    // open() and probeConnect() copy the list in, the codec writes frames.
    std::memset(&proxyInfo_, 0, sizeof(proxyInfo_));
    std::memset(decodeWork_, 0, sizeof(decodeWork_));
    std::memset(answerKey_, 0, sizeof(answerKey_));
    std::memset(requestKey_, 0, sizeof(requestKey_));
}

CSConnectStream::~CSConnectStream() { close(); }

void CSConnectStream::close() {
    closeSocket();
    forgetProxy();
}

void CSConnectStream::closeSocket() {
    if (sock_ != plat::kInvalidSocket) {
        plat::sockClose(sock_);
        sock_ = plat::kInvalidSocket;
    }
}

// The password is needed only by the proxy dialogue; no copy of it outlives
// the connection step, on any path.
void CSConnectStream::forgetProxy() {
    // Wiped once after each copy; a copy already wiped holds nothing more.
    if (!proxyHeld_) return;
    plat::wipeSecret(&proxyInfo_, sizeof(proxyInfo_));
    proxyHeld_ = false;
}

bool CSConnectStream::openSocket(bool timeouts) {
    sock_ = plat::sockOpen(family_);
    blocking_ = true;
    recvTimeoutSet_ = false;
    if (sock_ == plat::kInvalidSocket) return false;
    if (timeouts) recvTimeoutSet_ = plat::sockSetTimeouts(sock_, overTime_) == 0;
    return true;
}

bool CSConnectStream::renewSocket(plat::Family family) {
    closeSocket();
    family_ = family;
    return openSocket(withOptions_);
}

int CSConnectStream::setBlocking(bool blocking) {
    if (blocking_ == blocking) return 0;
    const int r = plat::sockSetBlocking(sock_, blocking);
    if (r == 0) blocking_ = blocking;
    return r;
}

std::int32_t CSConnectStream::open(const ProxyInfo& proxy, const PortalAddrs& list,
                                   std::int32_t* connectedIndex, std::int32_t ipType,
                                   std::int32_t familyFromIPType) {
    logLine<LogId::OpenBegin>();
    std::memcpy(&proxyInfo_, &proxy, sizeof(proxyInfo_));
    proxyHeld_ = true;
    std::memcpy(&addrList_, &list, sizeof(addrList_));
    // A socket still open from an earlier conversation is closed, not lost.
    closeSocket();
    requestNo_ = 0;

    // Through a proxy the socket reaches the proxy machine, so it takes the
    // proxy address's family; the target's family only shapes the request.
    bool v6;
    if (isProxied(proxyInfo_)) {
        v6 = proxyFamily() == plat::Family::V6;
    } else if (familyFromIPType == 0) {
        char first[68];
        entryAddress(addrList_, 0, first);  // read even when the count is 0
        v6 = isIPv6Literal(first);
    } else {
        v6 = ipType == 1;
    }
    familyPerEntry_ = familyFromIPType == 0;
    family_ = v6 ? plat::Family::V6 : plat::Family::V4;
    const bool opened = openSocket(false);
    if (v6) logLine<LogId::OpenSocketV6>();
    if (!opened) {
        forgetProxy();
        return QURO_ERR_SOCKET;
    }
    withOptions_ = true;
    recvTimeoutSet_ = plat::sockSetTimeouts(sock_, overTime_) == 0;

    if (proxyInfo_.type == QURO_PROXY_NONE) {
        logLine<LogId::OpenDirect>();
    }
    std::int32_t r = connectVia(connectedIndex, ipType, true);
    forgetProxy();
    if (r != 0) return r;
    logLine<LogId::OpenKeyExchange>();
    r = exchangeKey();
    if (r != 0) return r;
    logLine<LogId::OpenEnd>();
    return 0;
}

std::int32_t CSConnectStream::probeConnect(const ProxyInfo& proxy, const PortalAddrs& list) {
    std::memcpy(&proxyInfo_, &proxy, sizeof(proxyInfo_));
    proxyHeld_ = true;
    std::memcpy(&addrList_, &list, sizeof(addrList_));
    closeSocket();
    familyPerEntry_ = false;
    family_ = isProxied(proxyInfo_) ? proxyFamily() : plat::Family::V4;
    withOptions_ = probeTimeouts_;
    if (!openSocket(withOptions_)) {
        forgetProxy();
        return QURO_ERR_SOCKET;
    }
    std::int32_t index = 0;
    std::int32_t r = connectVia(&index, 0, false);
    close();
    return r;
}

std::int32_t CSConnectStream::connectVia(std::int32_t* connectedIndex, std::int32_t ipType,
                                         bool logged) {
    switch (proxyInfo_.type) {
        case QURO_PROXY_NONE:
            return connect_normal(connectedIndex, ipType, logged);
        case QURO_PROXY_SOCKS4:
            return connectSocks4(connectedIndex);
        case QURO_PROXY_SOCKS5:
            return connectSocks5(connectedIndex);
        case QURO_PROXY_HTTP:
            return connectHttpProxy(connectedIndex);
        default:
            return QURO_ERR_PROXY_TYPE;
    }
}

int CSConnectStream::connectBounded(const plat::SockAddr& to, bool quiet, bool* timedOut) {
    *timedOut = false;
    const int toNonBlocking = setBlocking(false);
    if (toNonBlocking != 0 && !quiet) {
        logLine<LogId::ConnectToNonBlockingFail>(static_cast<long>(toNonBlocking));
    }
    int result = plat::sockConnect(sock_, to);
    int err = result == 0 ? 0 : plat::lastSocketError();
    if (result != 0 && plat::isInProgressError(err)) {
        // Writable or in error: SO_ERROR says which. Windows reports a
        // refused non-blocking connect only in the exception set, which the
        // wait includes, so a refusal fails at once rather than timing out.
        int w = plat::sockWaitConnect(sock_, overTime_);
        if (w > 0) {
            int pending = 0;
            if (plat::sockPendingError(sock_, &pending) != 0) {
                if (!quiet) logLine<LogId::ConnectPendingUnknown>();
            } else if (pending == 0) {
                result = 0;
            } else {
                err = pending;
                if (!quiet) logLine<LogId::ConnectPendingError>(pending);
            }
        } else if (w == 0) {
            *timedOut = true;
            if (!quiet) logLine<LogId::ConnectTimeout>();
        } else if (!quiet) {
            logLine<LogId::ConnectWaitError>(w);
        }
    }
    const int toBlocking = setBlocking(true);
    if (toBlocking != 0 && !quiet) {
        logLine<LogId::ConnectToBlockingFail>(static_cast<long>(toBlocking));
    }
    lastError_ = result == 0 ? 0 : err;
    return result == 0 ? 0 : -1;
}

int CSConnectStream::connectLogged(const plat::SockAddr& to) {
    bool timedOut = false;
    return connectBounded(to, false, &timedOut);
}

std::int32_t CSConnectStream::connect_normal(std::int32_t* connectedIndex, std::int32_t ipType,
                                             bool logged) {
    const int count = entryCount(addrList_);
    for (int i = 0; i < count; ++i) {
        char addr[68];
        entryAddress(addrList_, i, addr);
        const std::int32_t port = addrList_.entry[i].port;
        plat::SockAddr to;
        const bool usable = numericEndpoint(addr, port, &to);
        // A mixed list fails over across families: each entry gets a socket
        // of its own family, unless the caller fixed the family.
        const plat::Family family = familyPerEntry_ && usable ? to.family : family_;
        logLine<LogId::ConnectAttempt>(addr, port, ipType, isIPv6Literal(addr) ? 1 : 0);
        int result = -1;
        if ((i > 0 || family != family_) && !renewSocket(family)) {
            // No socket for this entry (no IPv6 on the machine, no
            // descriptor left): it fails like an unreachable address.
            lastError_ = plat::lastSocketError();
        } else if (!usable) {
            // Not a numeric address with a usable port: never resolved,
            // never connected; it fails like an unreachable address.
            lastError_ = plat::invalidAddressError();
        } else if (to.family == plat::Family::V4 && logged) {
            result = connectLogged(to);
        } else {
            bool timedOut = false;
            result = connectBounded(to, true, &timedOut);
        }
        if (result == 0) {
            *connectedIndex = i;
            return 0;
        }
        logLine<LogId::ConnectAttemptFail>(addr, port, ipType, lastError_, result);
    }
    closeSocket();
    return QURO_ERR_CONNECT;
}

}  // namespace zmq
