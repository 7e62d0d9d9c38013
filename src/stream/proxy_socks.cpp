// The connection to the proxy machine and the SOCKS 4 and SOCKS 5 dialogues.
//
// Each dialogue asks the proxy for the entries of the address list in
// order until it grants one. Real proxies close the connection after a
// refused request, so every entry after the first that was asked for is
// asked for on a fresh connection (and, for SOCKS 5, after a fresh
// negotiation). An entry that is no numeric address with a usable port is
// never asked for; SOCKS 5 names IPv6 targets by their 16 bytes, SOCKS 4,
// which cannot, refuses them itself. Every reply is read by its exact
// length, in as many pieces as it arrives, so that no proxy byte is left
// for the key exchange to take as a frame, and within one time-out fixed
// when the reply is awaited. A proxy that closes, stops or falls short in its reply to one
// entry has refused that entry; one that fails the negotiation (which does
// not depend on the entry) ends the dialogue.
#include <cstring>

#include "log/messages.h"
#include "text/address.h"
#include "stream/connect_stream.h"
#include "stream/proxy_reply.h"
#include "stream/secret.h"

namespace zmq {

namespace {

// The lines about the proxy, all of which take its address and port.
constexpr LogId kProxyLines[] = {
    LogId::ProxyConnected,        LogId::ProxyConnectFail,    LogId::ProxySendFail,
    LogId::ProxyRecvFail,         LogId::ProxyClosed,         LogId::Socks5MethodRefused,
    LogId::Socks5AuthSendFail,    LogId::Socks5AuthRecvFail,  LogId::Socks5AuthRefused,
    LogId::Socks5RequestSendFail, LogId::Socks5ReplyRecvFail, LogId::HttpRequestSendFail,
    LogId::HttpReplyRecvFail,     LogId::HttpAuthRefused,     LogId::HttpForbidden,
    LogId::HttpTargetRefused,     LogId::HttpClosed};

constexpr bool proxyLinesFit() {
    for (LogId id : kProxyLines) {
        if (!logcheck::argumentsFit<const char*, int>(logMessage(id).text)) return false;
    }
    return true;
}
static_assert(proxyLinesFit(), "a proxy line takes the proxy's address and port");

// SOCKS versions, commands and answers.
constexpr unsigned char kSocks4Version = 4;
constexpr unsigned char kSocks4Granted = 90;
constexpr unsigned char kSocks5Version = 5;
constexpr unsigned char kSocksConnect = 1;
constexpr unsigned char kMethodNone = 0;
constexpr unsigned char kMethodUserPassword = 2;
constexpr unsigned char kAuthVersion = 1;
constexpr unsigned char kAddrIPv4 = 1;
constexpr unsigned char kAddrIPv6 = 4;
// RFC 1929 allows 255 bytes each; the caller's fields hold 127 and 63.
constexpr int kUserNameMax = sizeof(ProxyInfo::proxyUserName) - 1;
constexpr int kPasswordMax = sizeof(ProxyInfo::proxyPassword) - 1;

// Length of a text in a fixed field: up to its NUL, at most `max` bytes.
int boundedLength(const char* field, int max) {
    const void* nul = std::memchr(field, '\0', static_cast<std::size_t>(max));
    return nul ? static_cast<int>(static_cast<const char*>(nul) - field) : max;
}

// The proxy machine's address and port, when usable: numeric, port
// 1..65535, and not an IPv4-mapped IPv6 address (::ffff:a.b.c.d), which an
// IPv6 socket reaches on Linux and not on Windows; its IPv4 form is the one
// that works everywhere.
bool proxyEndpoint(const ProxyInfo& p, plat::SockAddr* to) {
    char host[sizeof(p.proxyAddress)];
    std::memcpy(host, p.proxyAddress, sizeof(host) - 1);
    host[sizeof(host) - 1] = '\0';
    if (!numericEndpoint(host, p.proxyPort, to)) return false;
    static const std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return to->family == plat::Family::V4 ||
           std::memcmp(to->bytes, kMappedPrefix, sizeof(kMappedPrefix)) != 0;
}

// A SOCKS target's port, 2 bytes in network order.
void portBytes(const plat::SockAddr& a, unsigned char out[2]) {
    out[0] = static_cast<unsigned char>(a.port >> 8);
    out[1] = static_cast<unsigned char>(a.port & 0xFF);
}

}  // namespace

void CSConnectStream::logProxy(LogId id) {
    if (!runLog().isOn()) return;
    char host[sizeof(proxyInfo_.proxyAddress)];
    std::memcpy(host, proxyInfo_.proxyAddress, sizeof(host) - 1);
    host[sizeof(host) - 1] = '\0';
    logById(id, host, static_cast<int>(proxyInfo_.proxyPort));
}

void CSConnectStream::dropProxyConnection(LogId line, LogId closeLine) {
    closeSocket();
    logProxy(line);
    logProxy(closeLine);
}

std::int32_t CSConnectStream::failDialogue(LogId line, LogId closeLine) {
    dropProxyConnection(line, closeLine);
    return QURO_ERR_PROXY_DIALOGUE;
}

int CSConnectStream::sendAll(const void* data, int len) {
    return plat::sockSend(sock_, data, len) == len ? 0 : -1;
}

// However the reply is spread, every wait is what is left of `reply`, so
// the whole reply ends within the time-out it was given.
int CSConnectStream::recvExact(void* data, int len, const Deadline& reply) {
    auto* p = static_cast<unsigned char*>(data);
    int got = 0;
    while (got < len) {
        const int left = reply.remainingMs();
        if (left == 0) return -1;
        const int r = plat::sockRecvWithin(sock_, p + got, len - got, left);
        if (r <= 0) return -1;  // failed, timed out, or the proxy closed
        got += r;
    }
    return 0;
}

plat::Family CSConnectStream::proxyFamily() const {
    plat::SockAddr to;
    return proxyEndpoint(proxyInfo_, &to) ? to.family : plat::Family::V4;
}

// The proxy machine is reached at proxyAddress (a numeric IPv4 or IPv6
// address) and proxyPort (1..65535), waiting at most the stream's time-out:
// a proxy host that drops the handshake must not hold the caller for the
// platform's own minutes. Any other text is not connected to, and fails the
// same way.
std::int32_t CSConnectStream::connectProxyMachine() {
    plat::SockAddr to;
    bool timedOut = false;
    if (sock_ != plat::kInvalidSocket && proxyEndpoint(proxyInfo_, &to) && to.family == family_ &&
        connectBounded(to, /*quiet=*/true, &timedOut) == 0) {
        logProxy(LogId::ProxyConnected);
        return 0;
    }
    logProxy(LogId::ProxyConnectFail);
    closeSocket();
    return QURO_ERR_PROXY_CONNECT;
}

std::int32_t CSConnectStream::reconnectProxyMachine() {
    renewSocket(family_);  // no socket: the connect below fails and says so
    return connectProxyMachine();
}

// SOCKS 4 CONNECT, no user identifier.
std::int32_t CSConnectStream::connectSocks4(std::int32_t* connectedIndex) {
    std::int32_t r = connectProxyMachine();
    if (r != 0) return r;
    bool spent = false;  // the connection has carried a request
    const int count = entryCount(addrList_);
    for (int i = 0; i < count; ++i) {
        // SOCKS4_REQUEST_SEND, 9 bytes:
        //   +----+----+----+----+----+----+----+----+----+
        //   | VN | CD | DSTPORT |      DSTIP        | 00 |
        //   +----+----+----+----+----+----+----+----+----+
        //     4    1   network order  network order  empty user id
        plat::SockAddr target;
        if (!entryEndpoint(addrList_, i, &target)) continue;
        if (target.family != plat::Family::V4) {
            // SOCKS 4 names IPv4 targets only: this proxy cannot reach the
            // entry, and says nothing on the wire about it.
            // The line of a target the proxy cannot connect to.
            logProxy(LogId::HttpTargetRefused);
            continue;
        }
        unsigned char request[9] = {kSocks4Version, kSocksConnect};
        portBytes(target, request + 2);
        std::memcpy(request + 4, target.bytes, 4);
        if (spent && (r = reconnectProxyMachine()) != 0) return r;
        spent = true;
        if (sendAll(request, sizeof(request)) != 0) {
            dropProxyConnection(LogId::ProxySendFail, LogId::ProxyClosed);
            continue;
        }

        // SOCKS4_REPLY_RECV, 8 bytes:
        //   +----+----+----+----+----+----+----+----+
        //   | VN | CD | DSTPORT |      DSTIP        |
        //   +----+----+----+----+----+----+----+----+
        //     0   90 granted; anything else refused
        unsigned char reply[8] = {};
        if (recvExact(reply, sizeof(reply), Deadline(overTime_)) != 0) {
            dropProxyConnection(LogId::ProxyRecvFail, LogId::ProxyClosed);
            continue;
        }
        if (reply[0] == 0 && reply[1] == kSocks4Granted) {
            *connectedIndex = i;
            return 0;
        }
    }
    closeSocket();
    return QURO_ERR_PROXY_DIALOGUE;
}

std::int32_t CSConnectStream::socks5Negotiate() {
    // SOCKS5_METHODS_SEND, 4 bytes:
    //   +-----+----------+------+------+
    //   | VER | NMETHODS | none | u/p  |
    //   +-----+----------+------+------+
    //   |  5  |    2     |  0   |  2   |
    //   +-----+----------+------+------+
    const unsigned char offer[4] = {kSocks5Version, 2, kMethodNone, kMethodUserPassword};
    if (sendAll(offer, sizeof(offer)) != 0) {
        return failDialogue(LogId::ProxySendFail, LogId::ProxyClosed);
    }

    // SOCKS5_METHOD_RECV, 2 bytes:
    //   +-----+--------+
    //   | VER | METHOD |   5, then 0 or 2; 255: none acceptable
    //   +-----+--------+
    unsigned char choice[2] = {};
    if (recvExact(choice, sizeof(choice), Deadline(overTime_)) != 0) {
        return failDialogue(LogId::ProxyRecvFail, LogId::ProxyClosed);
    }
    if (choice[0] != kSocks5Version ||
        (choice[1] != kMethodNone && choice[1] != kMethodUserPassword)) {
        return failDialogue(LogId::Socks5MethodRefused, LogId::ProxyClosed);
    }
    if (choice[1] == kMethodNone) return 0;

    // SOCKS5_AUTH_SEND (RFC 1929), 3 + ULEN + PLEN bytes, no terminating zero:
    //   +-----+------+----------+------+----------+
    //   | VER | ULEN |  UNAME   | PLEN |  PASSWD  |
    //   +-----+------+----------+------+----------+
    //   |  1  |  1   | 0 to 127 |  1   | 0 to 63  |
    //   +-----+------+----------+------+----------+
    // The buffer holds the password: it is sent, never logged.
    unsigned char auth[3 + kUserNameMax + kPasswordMax];
    const WipeOnExit wipeAuth(auth, sizeof(auth));
    const int ulen = boundedLength(proxyInfo_.proxyUserName, kUserNameMax);
    const int plen = boundedLength(proxyInfo_.proxyPassword, kPasswordMax);
    int n = 0;
    auth[n++] = kAuthVersion;
    auth[n++] = static_cast<unsigned char>(ulen);
    std::memcpy(auth + n, proxyInfo_.proxyUserName, static_cast<std::size_t>(ulen));
    n += ulen;
    auth[n++] = static_cast<unsigned char>(plen);
    std::memcpy(auth + n, proxyInfo_.proxyPassword, static_cast<std::size_t>(plen));
    n += plen;
    if (sendAll(auth, n) != 0) {
        return failDialogue(LogId::Socks5AuthSendFail, LogId::ProxyClosed);
    }

    // SOCKS5_AUTH_RECV, 2 bytes:
    //   +-----+--------+
    //   | VER | STATUS |   1, then 0 for success
    //   +-----+--------+
    unsigned char status[2] = {};
    if (recvExact(status, sizeof(status), Deadline(overTime_)) != 0) {
        return failDialogue(LogId::Socks5AuthRecvFail, LogId::ProxyClosed);
    }
    if (status[0] != kAuthVersion || status[1] != 0) {
        return failDialogue(LogId::Socks5AuthRefused, LogId::ProxyClosed);
    }
    return 0;
}

// SOCKS 5 (RFC 1928) with the user name / password method (RFC 1929).
std::int32_t CSConnectStream::connectSocks5(std::int32_t* connectedIndex) {
    std::int32_t r = connectProxyMachine();
    if (r != 0) return r;
    if ((r = socks5Negotiate()) != 0) return r;
    bool spent = false;  // the connection has carried a request
    const int count = entryCount(addrList_);
    for (int i = 0; i < count; ++i) {
        // SOCKS5_REQUEST_SEND, 10 bytes (IPv4) or 22 bytes (IPv6):
        //   +-----+-----+-----+------+----------+----------+
        //   | VER | CMD | RSV | ATYP | DST.ADDR | DST.PORT |
        //   +-----+-----+-----+------+----------+----------+
        //   |  5  |  1  |  0  | 1, 4 |  4, 16   |    2     |
        //   +-----+-----+-----+------+----------+----------+
        plat::SockAddr target;
        if (!entryEndpoint(addrList_, i, &target)) continue;
        const bool v6 = target.family == plat::Family::V6;
        const int addrLen = v6 ? 16 : 4;
        unsigned char request[4 + 16 + 2] = {kSocks5Version, kSocksConnect, 0,
                                             v6 ? kAddrIPv6 : kAddrIPv4};
        std::memcpy(request + 4, target.bytes, static_cast<std::size_t>(addrLen));
        portBytes(target, request + 4 + addrLen);
        const int requestLen = 4 + addrLen + 2;
        if (spent) {
            if ((r = reconnectProxyMachine()) != 0) return r;
            if ((r = socks5Negotiate()) != 0) return r;
        }
        spent = true;
        if (sendAll(request, requestLen) != 0) {
            dropProxyConnection(LogId::Socks5RequestSendFail, LogId::ProxyClosed);
            continue;
        }

        // SOCKS5_REPLY_RECV: VER REP RSV ATYP and the bound address, whose
        // length the address type gives (socks5ReplyLength). The first
        // kSocks5ReplyHead bytes fix that length; the rest follows. Both
        // parts are one reply, within one time-out.
        const Deadline replyBy(overTime_);
        unsigned char reply[kSocks5ReplyMax] = {};
        if (recvExact(reply, kSocks5ReplyHead, replyBy) != 0) {
            dropProxyConnection(LogId::Socks5ReplyRecvFail, LogId::ProxyClosed);
            continue;
        }
        if (reply[0] != kSocks5Version || reply[1] != 0) continue;  // refused
        // A grant whose bound address cannot be measured leaves the start of
        // the target's bytes unknown: the entry counts as refused.
        const int total = socks5ReplyLength(reply, kSocks5ReplyHead);
        if (total <= 0) continue;
        if (recvExact(reply + kSocks5ReplyHead, total - kSocks5ReplyHead, replyBy) != 0) {
            dropProxyConnection(LogId::Socks5ReplyRecvFail, LogId::ProxyClosed);
            continue;
        }
        *connectedIndex = i;
        return 0;
    }
    closeSocket();
    return QURO_ERR_PROXY_DIALOGUE;
}

}  // namespace zmq
