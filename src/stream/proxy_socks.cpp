// The SOCKS 4 and SOCKS 5 dialogues, each step a named send or exact read
// (proxy_link.h) with its bytes drawn above it, in the order they cross the
// wire.
//
// SOCKS 5 names IPv6 targets by their 16 bytes; SOCKS 4, which cannot,
// refuses them itself, without a byte on the wire.
#include <cstring>

#include "stream/proxy_link.h"
#include "stream/proxy_reply.h"

namespace zmq {

namespace {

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
static_assert(3 + kUserNameMax + kPasswordMax <= kProxyBoxSize, "the request fits the box");
static_assert(kSocks5ReplyMax <= kProxyBoxSize, "the longest reply fits the box");

// Length of a text in a fixed field: up to its NUL, at most `max` bytes.
int boundedLength(const char* field, int max) {
    const void* nul = std::memchr(field, '\0', static_cast<std::size_t>(max));
    return nul ? static_cast<int>(static_cast<const char*>(nul) - field) : max;
}

// A SOCKS target's port, 2 bytes in network order.
void portBytes(const plat::SockAddr& a, unsigned char out[2]) {
    out[0] = static_cast<unsigned char>(a.port >> 8);
    out[1] = static_cast<unsigned char>(a.port & 0xFF);
}

// ---- SOCKS 4 CONNECT, no user identifier -----------------------------------

// REQUEST_SEND, 9 bytes:
//   +----+----+----+----+----+----+----+----+----+
//   | VN | CD | DSTPORT |      DSTIP        | 00 |
//   +----+----+----+----+----+----+----+----+----+
//     4    1   network order  network order  empty user id
StepEnd socks4SendRequest(ProxyIo& io, const plat::SockAddr& target) {
    unsigned char* b = io.box;
    b[0] = kSocks4Version;
    b[1] = kSocksConnect;
    portBytes(target, b + 2);
    std::memcpy(b + 4, target.bytes, 4);
    b[8] = 0;
    return sendStep(io, 9, LogId::ProxySendFail);
}

// REPLY_RECV, 8 bytes:
//   +----+----+----+----+----+----+----+----+
//   | VN | CD | DSTPORT |      DSTIP        |
//   +----+----+----+----+----+----+----+----+
//     0   90 granted; anything else refused
StepEnd socks4ReadReply(ProxyIo& io) { return readStep(io, 8, LogId::ProxyRecvFail); }

bool socks4Accepts(const ProxyIo& io, int i, const plat::SockAddr& target) {
    if (target.family == plat::Family::V4) return true;
    // SOCKS 4 names IPv4 targets only: the proxy is never asked for this one.
    logTarget(io, LogId::Socks4TargetIPv6, i);
    return false;
}

EntryEnd socks4Ask(ProxyIo& io, int i, const plat::SockAddr& target) {
    StepEnd end = socks4SendRequest(io, target);
    if (end == StepEnd::Done) end = socks4ReadReply(io);
    if (end != StepEnd::Done) return entryEndOf(end);
    const unsigned char* b = io.box;
    if (b[0] == 0 && b[1] == kSocks4Granted) return EntryEnd::Granted;
    logTarget(io, LogId::Socks4TargetRefused, i, b[1]);
    return EntryEnd::Refused;
}

// ---- SOCKS 5 (RFC 1928) with user name / password (RFC 1929) ---------------

// METHODS_SEND, 4 bytes:
//   +-----+----------+------+------+
//   | VER | NMETHODS | none | u/p  |
//   +-----+----------+------+------+
//   |  5  |    2     |  0   |  2   |
//   +-----+----------+------+------+
StepEnd socks5SendMethods(ProxyIo& io) {
    const unsigned char offer[4] = {kSocks5Version, 2, kMethodNone, kMethodUserPassword};
    std::memcpy(io.box, offer, sizeof(offer));
    return sendStep(io, sizeof(offer), LogId::ProxySendFail);
}

// METHOD_RECV, 2 bytes:
//   +-----+--------+
//   | VER | METHOD |   5, then 0 or 2; 255: none acceptable
//   +-----+--------+
StepEnd socks5ReadMethod(ProxyIo& io) { return readStep(io, 2, LogId::ProxyRecvFail); }

// AUTH_SEND (RFC 1929), 3 + ULEN + PLEN bytes, no terminating zero:
//   +-----+------+----------+------+----------+
//   | VER | ULEN |  UNAME   | PLEN |  PASSWD  |
//   +-----+------+----------+------+----------+
//   |  1  |  1   | 0 to 127 |  1   | 0 to 63  |
//   +-----+------+----------+------+----------+
// The box then holds the password: it is sent, never logged, and wiped once
// sent.
StepEnd socks5SendAuth(ProxyIo& io) {
    const ProxyInfo& p = io.proxy;
    const int ulen = boundedLength(p.proxyUserName, kUserNameMax);
    const int plen = boundedLength(p.proxyPassword, kPasswordMax);
    unsigned char* b = io.box;
    b[0] = kAuthVersion;
    b[1] = static_cast<unsigned char>(ulen);
    std::memcpy(b + 2, p.proxyUserName, static_cast<std::size_t>(ulen));
    b[2 + ulen] = static_cast<unsigned char>(plen);
    std::memcpy(b + 3 + ulen, p.proxyPassword, static_cast<std::size_t>(plen));
    return sendStep(io, 3 + ulen + plen, LogId::Socks5AuthSendFail);
}

// AUTH_RECV, 2 bytes:
//   +-----+--------+
//   | VER | STATUS |   1, then 0 for success
//   +-----+--------+
StepEnd socks5ReadAuthStatus(ProxyIo& io) { return readStep(io, 2, LogId::Socks5AuthRecvFail); }

// REQUEST_SEND, 10 bytes (IPv4) or 22 bytes (IPv6):
//   +-----+-----+-----+------+----------+----------+
//   | VER | CMD | RSV | ATYP | DST.ADDR | DST.PORT |
//   +-----+-----+-----+------+----------+----------+
//   |  5  |  1  |  0  | 1, 4 |  4, 16   |    2     |
//   +-----+-----+-----+------+----------+----------+
StepEnd socks5SendRequest(ProxyIo& io, const plat::SockAddr& target) {
    const bool v6 = target.family == plat::Family::V6;
    const int addrLen = v6 ? 16 : 4;
    unsigned char* b = io.box;
    b[0] = kSocks5Version;
    b[1] = kSocksConnect;
    b[2] = 0;
    b[3] = v6 ? kAddrIPv6 : kAddrIPv4;
    std::memcpy(b + 4, target.bytes, static_cast<std::size_t>(addrLen));
    portBytes(target, b + 4 + addrLen);
    return sendStep(io, 4 + addrLen + 2, LogId::Socks5RequestSendFail);
}

// REPLY_RECV, 10 bytes (IPv4), 22 (IPv6) or 7 + n (a domain of n bytes),
// read as a head and the rest within one time-out:
//   +-----+-----+-----+-------+--------------+----------+
//   | VER | REP | RSV | ATYP  |   BND.ADDR   | BND.PORT |
//   +-----+-----+-----+-------+--------------+----------+
//   |  5  |  0  |  0  | 1,3,4 | 4, 1+n, 16   |    2     |
//   +-----+-----+-----+-------+--------------+----------+
// REP 0 grants; any other value refuses the entry. The head is the first
// kSocks5ReplyHead (5) bytes: up to ATYP and the first byte of BND.ADDR, a
// domain's length, which fix the whole reply's length (socks5ReplyLength).
StepEnd socks5ReadReplyHead(ProxyIo& io) {
    return readStep(io, kSocks5ReplyHead, LogId::Socks5ReplyRecvFail);
}

// The rest, up to the reply's `total` bytes: not one byte of the target's
// is taken.
StepEnd socks5ReadReplyRest(ProxyIo& io, int total) {
    return readOnStep(io, total - io.boxLen, LogId::Socks5ReplyRecvFail);
}

// The RFC 1929 status answers the credentials alone, whatever target
// follows, and comes within about one round trip: a connection waits for
// another's as long as that one's request and status may take, two
// time-outs, and the speed probe leaves the wait out of its figure.
CredentialVerdict::Wait socks5VerdictWait(const ProxyIo& io) {
    const int both = 2 * io.socket.timeoutMs;
    return {both, both};
}

// The user name / password request and its status, unless the proxy
// refused them earlier in the exported call. After the request nothing but
// the credentials is pending, so a proxy that closes, resets or stays
// silent then has refused them. 0, or QURO_ERR_PROXY_DIALOGUE with the
// socket closed.
std::int32_t socks5Authenticate(ProxyIo& io) {
    using Evidence = CredentialVerdict::Evidence;
    CredentialTurn turn(io.credentials, socks5VerdictWait(io), &io.credentialWaitedMs);
    if (!credentialsPresentable(io, turn)) return QURO_ERR_PROXY_DIALOGUE;
    if (socks5SendAuth(io) != StepEnd::Done) return QURO_ERR_PROXY_DIALOGUE;
    if (socks5ReadAuthStatus(io) != StepEnd::Done) {
        turn.answered(Evidence::Refused);
        return QURO_ERR_PROXY_DIALOGUE;
    }
    const unsigned char* b = io.box;
    if (b[0] != kAuthVersion || b[1] != 0) {
        turn.answered(Evidence::Rejected);
        return failDialogue(io, LogId::Socks5AuthRefused);
    }
    turn.answered(Evidence::Accepted);
    return 0;
}

// Method negotiation, and the user name / password request when the proxy
// chooses that method. 0, or QURO_ERR_PROXY_DIALOGUE with the socket closed.
std::int32_t socks5Negotiate(ProxyIo& io) {
    if (socks5SendMethods(io) != StepEnd::Done) return QURO_ERR_PROXY_DIALOGUE;
    if (socks5ReadMethod(io) != StepEnd::Done) return QURO_ERR_PROXY_DIALOGUE;
    const unsigned char* b = io.box;
    if (b[0] != kSocks5Version || (b[1] != kMethodNone && b[1] != kMethodUserPassword)) {
        return failDialogue(io, LogId::Socks5MethodRefused);
    }
    if (b[1] == kMethodNone) return 0;
    return socks5Authenticate(io);
}

EntryEnd socks5Ask(ProxyIo& io, int i, const plat::SockAddr& target) {
    StepEnd end = socks5SendRequest(io, target);
    if (end == StepEnd::Done) end = socks5ReadReplyHead(io);
    if (end != StepEnd::Done) return entryEndOf(end);
    // A grant whose bound address cannot be measured leaves the start of
    // the target's bytes unknown: the entry counts as refused.
    const unsigned char* b = io.box;
    const int total = b[0] == kSocks5Version && b[1] == 0 ? socks5ReplyLength(b, io.boxLen) : 0;
    if (total <= 0) {
        logTarget(io, LogId::Socks5TargetRefused, i, b[1]);
        return EntryEnd::Refused;
    }
    return entryEndOf(socks5ReadReplyRest(io, total));
}

constexpr ProxyDialogue kSocks4 = {LogId::ProxyClosed, false, socks4Accepts, nullptr, socks4Ask};
constexpr ProxyDialogue kSocks5 = {LogId::ProxyClosed, false, nullptr, socks5Negotiate, socks5Ask};

}  // namespace

std::int32_t connectSocks4(ProxyIo& io, std::int32_t* connectedIndex) {
    return walkEntries(io, kSocks4, connectedIndex);
}

std::int32_t connectSocks5(ProxyIo& io, std::int32_t* connectedIndex) {
    return walkEntries(io, kSocks5, connectedIndex);
}

}  // namespace zmq
