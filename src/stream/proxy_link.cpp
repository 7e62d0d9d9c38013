// The connection to the proxy machine, the steps of its dialogues and the
// walk over the address list (proxy_link.h).
#include "stream/proxy_link.h"

#include "stream/entry_list.h"
#include "text/address.h"

namespace zmq {

namespace {

// The lines about the proxy, all of which take its address and port.
constexpr LogId kProxyLines[] = {
    LogId::ProxyConnected,        LogId::ProxyConnectFail,    LogId::ProxySendFail,
    LogId::ProxyRecvFail,         LogId::ProxyClosed,         LogId::Socks5MethodRefused,
    LogId::Socks5AuthSendFail,    LogId::Socks5AuthRecvFail,  LogId::Socks5AuthRefused,
    LogId::Socks5RequestSendFail, LogId::Socks5ReplyRecvFail, LogId::HttpRequestSendFail,
    LogId::HttpReplyRecvFail,     LogId::HttpAuthRefused,     LogId::HttpForbidden,
    LogId::HttpTargetRefused,     LogId::HttpClosed,          LogId::ProxyCredentialsWithheld};

// The lines about what the proxy answered for a target.
constexpr LogId kTargetAnswerLines[] = {LogId::Socks4TargetRefused, LogId::Socks5TargetRefused,
                                        LogId::HttpTargetStatus};

constexpr bool proxyLinesFit() {
    for (LogId id : kProxyLines) {
        if (!logcheck::argumentsFit<const char*, int>(logMessage(id).text)) return false;
    }
    for (LogId id : kTargetAnswerLines) {
        if (!logcheck::argumentsFit<const char*, int, const char*, int, int>(logMessage(id).text)) {
            return false;
        }
    }
    return logcheck::argumentsFit<const char*, int, const char*, int>(
        logMessage(LogId::Socks4TargetIPv6).text);
}
static_assert(proxyLinesFit(),
              "a proxy line takes the proxy's address and port; one about a target the target's "
              "address and port too, and the number the proxy answered");

// The proxy machine's address and port, when usable: the check every
// address passes (an IPv4-mapped address gives the IPv4 host it names).
bool proxyEndpoint(const ProxyInfo& p, plat::SockAddr* to) {
    const AddressText host(p.proxyAddress);
    return numericEndpoint(host.c_str(), p.proxyPort, to);
}

// The end of one proxy connection that failed: the socket closed, `line`
// and the close line written.
void dropConnection(ProxyIo& io, LogId line) {
    io.socket.close();
    logProxy(io, line);
    logProxy(io, io.closeLine);
}

// However the reply is spread, every wait is what is left of its time-out,
// so the whole reply ends within it.
StepEnd recvExact(ProxyIo& io, unsigned char* p, int len) {
    int got = 0;
    while (got < len) {
        const int left = io.reply.remainingMs();
        if (left == 0) return StepEnd::TimedOut;
        const int r = plat::sockRecvWithin(io.socket.fd, p + got, len - got, left);
        if (r == 0) return StepEnd::Closed;
        if (r < 0) {
            return plat::isTimeoutError(plat::lastSocketError()) ? StepEnd::TimedOut
                                                                 : StepEnd::Failed;
        }
        got += r;
    }
    return StepEnd::Done;
}

// The proxy machine is reached at proxyAddress (a numeric IPv4 or IPv6
// address) and proxyPort (1..65535), waiting at most the stream's time-out:
// a proxy host that drops the handshake must not hold the caller for the
// platform's own minutes. Any other text is not connected to, and fails the
// same way.
std::int32_t connectProxyMachine(ProxyIo& io) {
    plat::SockAddr to;
    bool timedOut = false;
    if (io.socket.isOpen() && proxyEndpoint(io.proxy, &to) && to.family == io.socket.family &&
        io.socket.connectBounded(to, /*quiet=*/true, &timedOut) == 0) {
        logProxy(io, LogId::ProxyConnected);
        return 0;
    }
    logProxy(io, LogId::ProxyConnectFail);
    io.socket.close();
    return QURO_ERR_PROXY_CONNECT;
}

// After the proxy refused an entry: a fresh socket (real proxies close the
// connection after a failed request) connected to the proxy again.
std::int32_t reconnectProxyMachine(ProxyIo& io) {
    io.socket.renew(io.socket.family);  // no socket: the connect fails and says so
    return connectProxyMachine(io);
}

}  // namespace

ProxyIo::ProxyIo(StreamSocket& sock, const ProxyInfo& settings, const PortalAddrs& entries)
    : socket(sock), proxy(settings), list(entries) {}

ProxyIo::~ProxyIo() { plat::wipeSecret(box, sizeof(box)); }

void logProxy(const ProxyIo& io, LogId id) {
    if (!runLog().isOn()) return;
    const AddressText host(io.proxy.proxyAddress);
    logById(id, host.c_str(), static_cast<int>(io.proxy.proxyPort));
}

// The entry's text has passed numericEndpoint: digits, hexadecimal letters,
// '.' and ':' only.
void logTarget(const ProxyIo& io, LogId id, int i, std::optional<int> code) {
    if (!runLog().isOn()) return;
    const AddressText host(io.proxy.proxyAddress);
    char addr[68];
    entryAddress(io.list, i, addr);
    const int proxyPort = static_cast<int>(io.proxy.proxyPort);
    const int port = static_cast<int>(io.list.entry[i].port);
    if (code) {
        logById(id, host.c_str(), proxyPort, addr, port, *code);
    } else {
        logById(id, host.c_str(), proxyPort, addr, port);
    }
}

bool credentialsPresentable(ProxyIo& io, const CredentialTurn& turn) {
    if (turn.present()) return true;
    dropConnection(io, LogId::ProxyCredentialsWithheld);
    return false;
}

EntryEnd entryEndOf(StepEnd step) {
    switch (step) {
        case StepEnd::Done:
            return EntryEnd::Granted;
        case StepEnd::Closed:
            return EntryEnd::Refused;
        case StepEnd::Failed:
        case StepEnd::TimedOut:
            break;
    }
    return EntryEnd::Ended;
}

std::int32_t failDialogue(ProxyIo& io, LogId line) {
    dropConnection(io, line);
    return QURO_ERR_PROXY_DIALOGUE;
}

StepEnd sendStep(ProxyIo& io, int len, LogId failLine) {
    StepEnd end = StepEnd::Failed;
    if (plat::sockSend(io.socket.fd, io.box, len) == len) end = StepEnd::Done;
    plat::wipeSecret(io.box, static_cast<std::size_t>(len));  // may be credentials
    if (end != StepEnd::Done) dropConnection(io, failLine);
    return end;
}

StepEnd readStep(ProxyIo& io, int len, LogId failLine) {
    io.reply = Deadline(io.socket.timeoutMs);
    io.boxLen = 0;
    return readOnStep(io, len, failLine);
}

StepEnd readOnStep(ProxyIo& io, int len, LogId failLine) {
    StepEnd end = StepEnd::Failed;
    // The box bounds every reply; the dialogues ask for less.
    if (len <= kProxyBoxSize - io.boxLen) end = recvExact(io, io.box + io.boxLen, len);
    if (end == StepEnd::Done) {
        io.boxLen += len;
    } else {
        dropConnection(io, failLine);
    }
    return end;
}

plat::Family proxyFamily(const ProxyInfo& proxy) {
    plat::SockAddr to;
    return proxyEndpoint(proxy, &to) ? to.family : plat::Family::V4;
}

// An entry that is no numeric address with a usable port is never asked
// for. A proxy that answers no, or closes the connection (also inside its
// reply), has refused that entry; one that fails the negotiation (which
// does not depend on the entry), a send or a receive that fails, and a
// reply that does not come within its time-out end the dialogue.
std::int32_t walkEntries(ProxyIo& io, const ProxyDialogue& dialogue, std::int32_t* connectedIndex) {
    io.closeLine = dialogue.closeLine;
    std::int32_t r = connectProxyMachine(io);
    if (r == 0 && dialogue.negotiate) r = dialogue.negotiate(io);
    if (r != 0) return r;
    bool spent = false;  // the connection has carried a request
    plat::SockAddr target;
    for (int i = nextEndpoint(io.list, 0, &target); i >= 0;
         i = nextEndpoint(io.list, i + 1, &target)) {
        if (dialogue.accepts && !dialogue.accepts(io, i, target)) continue;
        if (spent) {
            if ((r = reconnectProxyMachine(io)) != 0) return r;
            if (dialogue.negotiate && (r = dialogue.negotiate(io)) != 0) return r;
        }
        spent = true;
        const EntryEnd end = dialogue.ask(io, i, target);
        if (end == EntryEnd::Granted) {
            *connectedIndex = i;
            return 0;
        }
        if (end == EntryEnd::Ended) return QURO_ERR_PROXY_DIALOGUE;
    }
    // The close line, unless the last connection was dropped and said so.
    if (dialogue.closeLineAtEnd && io.socket.isOpen()) logProxy(io, dialogue.closeLine);
    io.socket.close();
    return QURO_ERR_PROXY_DIALOGUE;
}

}  // namespace zmq
