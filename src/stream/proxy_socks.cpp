// The SOCKS 4 and SOCKS 5 dialogues, as tables of steps (proxy_link.h).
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

// SOCKS 4 CONNECT, no user identifier.
enum class Socks4Step { RequestSend, ReplyRecv, Count };
constexpr ProxyStep kSocks4Steps[] = {
    // REQUEST_SEND, 9 bytes:
    //   +----+----+----+----+----+----+----+----+----+
    //   | VN | CD | DSTPORT |      DSTIP        | 00 |
    //   +----+----+----+----+----+----+----+----+----+
    //     4    1   network order  network order  empty user id
    {StepIo::Send, 9, LogId::ProxySendFail, std::nullopt},
    // REPLY_RECV, 8 bytes:
    //   +----+----+----+----+----+----+----+----+
    //   | VN | CD | DSTPORT |      DSTIP        |
    //   +----+----+----+----+----+----+----+----+
    //     0   90 granted; anything else refused
    {StepIo::Read, 8, LogId::ProxyRecvFail, std::nullopt},
};
static_assert(std::size(kSocks4Steps) == static_cast<std::size_t>(Socks4Step::Count),
              "a row a step");

// SOCKS 5 (RFC 1928) with the user name / password method (RFC 1929).
enum class Socks5Step {
    MethodsSend,
    MethodRecv,
    AuthSend,
    AuthRecv,
    RequestSend,
    ReplyHeadRecv,
    ReplyRestRecv,
    Count
};
constexpr ProxyStep kSocks5Steps[] = {
    // METHODS_SEND, 4 bytes:
    //   +-----+----------+------+------+
    //   | VER | NMETHODS | none | u/p  |
    //   +-----+----------+------+------+
    //   |  5  |    2     |  0   |  2   |
    //   +-----+----------+------+------+
    {StepIo::Send, 4, LogId::ProxySendFail, std::nullopt},
    // METHOD_RECV, 2 bytes:
    //   +-----+--------+
    //   | VER | METHOD |   5, then 0 or 2; 255: none acceptable
    //   +-----+--------+
    {StepIo::Read, 2, LogId::ProxyRecvFail, LogId::Socks5MethodRefused},
    // AUTH_SEND (RFC 1929), 3 + ULEN + PLEN bytes, no terminating zero:
    //   +-----+------+----------+------+----------+
    //   | VER | ULEN |  UNAME   | PLEN |  PASSWD  |
    //   +-----+------+----------+------+----------+
    //   |  1  |  1   | 0 to 127 |  1   | 0 to 63  |
    //   +-----+------+----------+------+----------+
    {StepIo::Send, 0, LogId::Socks5AuthSendFail, std::nullopt},
    // AUTH_RECV, 2 bytes:
    //   +-----+--------+
    //   | VER | STATUS |   1, then 0 for success
    //   +-----+--------+
    {StepIo::Read, 2, LogId::Socks5AuthRecvFail, LogId::Socks5AuthRefused},
    // REQUEST_SEND, 10 bytes (IPv4) or 22 bytes (IPv6):
    //   +-----+-----+-----+------+----------+----------+
    //   | VER | CMD | RSV | ATYP | DST.ADDR | DST.PORT |
    //   +-----+-----+-----+------+----------+----------+
    //   |  5  |  1  |  0  | 1, 4 |  4, 16   |    2     |
    //   +-----+-----+-----+------+----------+----------+
    {StepIo::Send, 0, LogId::Socks5RequestSendFail, std::nullopt},
    // REPLY_RECV: VER REP RSV ATYP and the bound address, whose length the
    // address type gives (socks5ReplyLength). The first kSocks5ReplyHead
    // bytes fix that length; the rest follows, within the same time-out.
    {StepIo::Read, kSocks5ReplyHead, LogId::Socks5ReplyRecvFail, std::nullopt},
    {StepIo::ReadOn, 0, LogId::Socks5ReplyRecvFail, std::nullopt},
};
static_assert(std::size(kSocks5Steps) == static_cast<std::size_t>(Socks5Step::Count),
              "a row a step");

const ProxyStep& at(Socks4Step s) { return kSocks4Steps[static_cast<int>(s)]; }
const ProxyStep& at(Socks5Step s) { return kSocks5Steps[static_cast<int>(s)]; }

// A read step's answer the dialogue cannot go on with.
std::int32_t refuse(ProxyIo& io, const ProxyStep& step) {
    return failDialogue(io, *step.refusedLine);
}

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

bool socks4Accepts(const ProxyIo& io, int i, const plat::SockAddr& target) {
    if (target.family == plat::Family::V4) return true;
    // SOCKS 4 names IPv4 targets only: the proxy is never asked for this one.
    logTarget(io, LogId::Socks4TargetIPv6, i);
    return false;
}

EntryEnd socks4Ask(ProxyIo& io, int i, const plat::SockAddr& target) {
    unsigned char* b = io.box;
    b[0] = kSocks4Version;
    b[1] = kSocksConnect;
    portBytes(target, b + 2);
    std::memcpy(b + 4, target.bytes, 4);
    b[8] = 0;
    StepEnd end = runStep(io, at(Socks4Step::RequestSend));
    if (end == StepEnd::Done) end = runStep(io, at(Socks4Step::ReplyRecv));
    if (end != StepEnd::Done) return entryEndOf(end);
    if (b[0] == 0 && b[1] == kSocks4Granted) return EntryEnd::Granted;
    logTarget(io, LogId::Socks4TargetRefused, i, b[1]);
    return EntryEnd::Refused;
}

// The user name / password request into `b`; its length. The box then
// holds the password: it is sent, never logged, and wiped once sent.
int socks5AuthRequest(const ProxyInfo& p, unsigned char* b) {
    const int ulen = boundedLength(p.proxyUserName, kUserNameMax);
    const int plen = boundedLength(p.proxyPassword, kPasswordMax);
    int n = 0;
    b[n++] = kAuthVersion;
    b[n++] = static_cast<unsigned char>(ulen);
    std::memcpy(b + n, p.proxyUserName, static_cast<std::size_t>(ulen));
    n += ulen;
    b[n++] = static_cast<unsigned char>(plen);
    std::memcpy(b + n, p.proxyPassword, static_cast<std::size_t>(plen));
    return n + plen;
}

// The user name / password request and its status, unless the proxy
// refused them earlier in the exported call. 0, or QURO_ERR_PROXY_DIALOGUE
// with the socket closed.
std::int32_t socks5Authenticate(ProxyIo& io) {
    unsigned char* b = io.box;
    CredentialTurn turn(io.credentials, credentialWaitMs(io));
    if (!credentialsPresentable(io, turn)) return QURO_ERR_PROXY_DIALOGUE;
    const int n = socks5AuthRequest(io.proxy, b);
    if (runStep(io, at(Socks5Step::AuthSend), n) != StepEnd::Done) return QURO_ERR_PROXY_DIALOGUE;
    if (runStep(io, at(Socks5Step::AuthRecv)) != StepEnd::Done) return QURO_ERR_PROXY_DIALOGUE;
    if (b[0] != kAuthVersion || b[1] != 0) {
        turn.answered(CredentialVerdict::Answer::Refused);
        return refuse(io, at(Socks5Step::AuthRecv));
    }
    turn.answered(CredentialVerdict::Answer::Accepted);
    return 0;
}

// Method negotiation, and the user name / password request when the proxy
// chooses that method. 0, or QURO_ERR_PROXY_DIALOGUE with the socket closed.
std::int32_t socks5Negotiate(ProxyIo& io) {
    unsigned char* b = io.box;
    const unsigned char offer[4] = {kSocks5Version, 2, kMethodNone, kMethodUserPassword};
    std::memcpy(b, offer, sizeof(offer));
    if (runStep(io, at(Socks5Step::MethodsSend)) != StepEnd::Done) return QURO_ERR_PROXY_DIALOGUE;
    if (runStep(io, at(Socks5Step::MethodRecv)) != StepEnd::Done) return QURO_ERR_PROXY_DIALOGUE;
    if (b[0] != kSocks5Version || (b[1] != kMethodNone && b[1] != kMethodUserPassword)) {
        return refuse(io, at(Socks5Step::MethodRecv));
    }
    if (b[1] == kMethodNone) return 0;
    return socks5Authenticate(io);
}

EntryEnd socks5Ask(ProxyIo& io, int i, const plat::SockAddr& target) {
    unsigned char* b = io.box;
    const bool v6 = target.family == plat::Family::V6;
    const int addrLen = v6 ? 16 : 4;
    b[0] = kSocks5Version;
    b[1] = kSocksConnect;
    b[2] = 0;
    b[3] = v6 ? kAddrIPv6 : kAddrIPv4;
    std::memcpy(b + 4, target.bytes, static_cast<std::size_t>(addrLen));
    portBytes(target, b + 4 + addrLen);
    StepEnd end = runStep(io, at(Socks5Step::RequestSend), 4 + addrLen + 2);
    if (end == StepEnd::Done) end = runStep(io, at(Socks5Step::ReplyHeadRecv));
    if (end != StepEnd::Done) return entryEndOf(end);
    // A grant whose bound address cannot be measured leaves the start of
    // the target's bytes unknown: the entry counts as refused.
    const int total =
        b[0] == kSocks5Version && b[1] == 0 ? socks5ReplyLength(b, kSocks5ReplyHead) : 0;
    if (total <= 0) {
        logTarget(io, LogId::Socks5TargetRefused, i, b[1]);
        return EntryEnd::Refused;
    }
    return entryEndOf(runStep(io, at(Socks5Step::ReplyRestRecv), total - kSocks5ReplyHead));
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
