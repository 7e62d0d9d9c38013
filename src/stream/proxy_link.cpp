// The connection to the proxy machine, the steps of its dialogues and the
// walk over the address list (proxy_link.h).
#include "stream/proxy_link.h"

#include <cstring>

#include "stream/connect_stream.h"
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
    LogId::HttpTargetRefused,     LogId::HttpClosed};

constexpr bool proxyLinesFit() {
    for (LogId id : kProxyLines) {
        if (!logcheck::argumentsFit<const char*, int>(logMessage(id).text)) return false;
    }
    return true;
}
static_assert(proxyLinesFit(), "a proxy line takes the proxy's address and port");

// The proxy machine's address and port, when usable: the check every
// address passes (an IPv4-mapped address gives the IPv4 host it names).
bool proxyEndpoint(const ProxyInfo& p, plat::SockAddr* to) {
    char host[sizeof(p.proxyAddress)];
    std::memcpy(host, p.proxyAddress, sizeof(host) - 1);
    host[sizeof(host) - 1] = '\0';
    return numericEndpoint(host, p.proxyPort, to);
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
bool recvExact(ProxyIo& io, unsigned char* p, int len) {
    int got = 0;
    while (got < len) {
        const int left = io.reply.remainingMs();
        if (left == 0) return false;
        const int r = plat::sockRecvWithin(io.socket.fd, p + got, len - got, left);
        if (r <= 0) return false;  // failed, timed out, or the proxy closed
        got += r;
    }
    return true;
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
    char host[sizeof(io.proxy.proxyAddress)];
    std::memcpy(host, io.proxy.proxyAddress, sizeof(host) - 1);
    host[sizeof(host) - 1] = '\0';
    logById(id, host, static_cast<int>(io.proxy.proxyPort));
}

std::int32_t failDialogue(ProxyIo& io, LogId line) {
    dropConnection(io, line);
    return QURO_ERR_PROXY_DIALOGUE;
}

int runStep(ProxyIo& io, const ProxyStep& step, int len) {
    const int n = step.len != 0 ? step.len : len;
    bool done = false;
    switch (step.io) {
        case StepIo::Send:
            done = plat::sockSend(io.socket.fd, io.box, n) == n;
            plat::wipeSecret(io.box, static_cast<std::size_t>(n));  // may be credentials
            break;
        case StepIo::Read:
            io.reply = Deadline(io.socket.timeoutMs);
            io.boxLen = 0;
            [[fallthrough]];
        case StepIo::ReadOn:
            // The box bounds every reply; the dialogues ask for less.
            done = n <= kProxyBoxSize - io.boxLen && recvExact(io, io.box + io.boxLen, n);
            if (done) io.boxLen += n;
            break;
    }
    if (done) return 0;
    dropConnection(io, step.failLine);
    return -1;
}

plat::Family proxyFamily(const ProxyInfo& proxy) {
    plat::SockAddr to;
    return proxyEndpoint(proxy, &to) ? to.family : plat::Family::V4;
}

// An entry that is no numeric address with a usable port is never asked
// for. A proxy that closes, stops or falls short in its reply to one entry
// has refused that entry; one that fails the negotiation (which does not
// depend on the entry) ends the dialogue.
std::int32_t walkEntries(ProxyIo& io, const ProxyDialogue& dialogue, std::int32_t* connectedIndex) {
    io.closeLine = dialogue.closeLine;
    std::int32_t r = connectProxyMachine(io);
    if (r == 0 && dialogue.negotiate) r = dialogue.negotiate(io);
    if (r != 0) return r;
    bool spent = false;  // the connection has carried a request
    const int count = entryCount(io.list);
    for (int i = 0; i < count; ++i) {
        plat::SockAddr target;
        if (!entryEndpoint(io.list, i, &target)) continue;
        if (dialogue.accepts && !dialogue.accepts(io, target)) continue;
        if (spent) {
            if ((r = reconnectProxyMachine(io)) != 0) return r;
            if (dialogue.negotiate && (r = dialogue.negotiate(io)) != 0) return r;
        }
        spent = true;
        if (dialogue.ask(io, i, target)) {
            *connectedIndex = i;
            return 0;
        }
    }
    // The close line, unless the last connection was dropped and said so.
    if (dialogue.closeLineAtEnd && io.socket.isOpen()) logProxy(io, dialogue.closeLine);
    io.socket.close();
    return QURO_ERR_PROXY_DIALOGUE;
}

}  // namespace zmq
