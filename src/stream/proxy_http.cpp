// The HTTP CONNECT dialogue with Basic authorisation.
//
// The proxy answers each CONNECT with a status line and a header block; a
// 2xx status (HTTP/1.0 or 1.1) grants the tunnel, and everything after the
// empty line that ends the block comes from the target. The block is
// therefore read up to that line and not one byte further, within one
// time-out: a status line without its empty line is not a grant. Any other
// status (407 and 401 included), a malformed status line, a block too long
// for the buffer, or a proxy that closes before the empty line refuses the
// entry; the next one is asked for on a fresh connection, since proxies
// close (or keep sending a body on) the one they refused on. A proxy that
// stops before the empty line, or whose connection fails, ends the
// dialogue once the time-out has passed (or at the failure).
//
// A 407 or 401 refuses the credentials, or (after the proxy accepted them
// in the call) only that target: a later request that may not present them
// goes out all the same, with the empty ones (the encoding of ":"), so that
// a target the proxy grants without them is still reached.
//
// The request line names the target by the address numericEndpoint read
// from its text: an IPv4 target in dotted-decimal form (whichever of
// inet_addr's forms the list wrote, "127.1" or "::ffff:127.0.0.1"), an
// IPv6 target by its text in brackets ("[fd00::1]:443"), which only holds
// hexadecimal digits, '.' and ':'. No peer's byte can end the line, add a
// header or name a host.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "stream/entry_list.h"
#include "stream/proxy_link.h"
#include "stream/proxy_reply.h"
#include "text/base64.h"

namespace zmq {

namespace {

// squid's longest answer head seen is about 440 bytes.
constexpr int kHeadMax = 2048;
constexpr int kRequestMax = 600;
static_assert(kHeadMax <= kProxyBoxSize && kRequestMax <= kProxyBoxSize, "both fit the box");
// Kept with its spelling: the text is matched as proxies write it.
constexpr char kTargetRefused[] = "Connection refuesed";

// "user:password", base64-encoded and NUL-terminated into `out`. The texts
// are bounded by their fields (127 and 63 bytes), then the whole by 127
// characters; 256 bytes hold the encoding of 192.
void encodeCredentials(const ProxyInfo& p, char out[256]) {
    char plain[128] = {};
    const plat::WipeOnExit wipePlain(plain, sizeof(plain));
    // Cut at 127 characters without notice, like every text of the stream.
    if (std::snprintf(plain, sizeof(plain), "%.*s:%.*s",
                      static_cast<int>(sizeof(p.proxyUserName) - 1), p.proxyUserName,
                      static_cast<int>(sizeof(p.proxyPassword) - 1), p.proxyPassword) < 0) {
        plain[0] = '\0';
    }
    std::memset(out, 0, 256);
    std::int32_t n = 0;
    base64Encode(reinterpret_cast<const unsigned char*>(plain),
                 static_cast<std::int32_t>(std::strlen(plain)), out, &n);
}

bool contains(const char* text, int len, const char* what) {
    const char* end = text + len;
    return std::search(text, end, what, what + std::strlen(what)) != end;
}

// The CONNECT request for entry i into the box; its length. Sent even when
// both credential fields are empty (the encoding of ":"); so are the empty
// ones when the caller's may not be presented.
int buildRequest(ProxyIo& io, int i, const plat::SockAddr& target, bool present) {
    char credentials[256];
    ProxyInfo none;
    std::memset(&none, 0, sizeof(none));
    encodeCredentials(present ? io.proxy : none, credentials);
    const plat::WipeOnExit wipeCredentials(credentials, sizeof(credentials));
    // An IPv6 target goes in brackets, the only form proxies parse.
    const bool v6 = target.family == plat::Family::V6;
    char addr[68];
    if (v6) {
        entryAddress(io.list, i, addr);
    } else {
        const std::uint8_t* b = target.bytes;
        std::snprintf(addr, sizeof(addr), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    }
    char* request = reinterpret_cast<char*>(io.box);
    std::memset(request, 0, kRequestMax);
    std::snprintf(request, kRequestMax,
                  "CONNECT %s%s%s:%d HTTP/1.0\r\nUser-Agent: MyApp/1.0\r\n"
                  "Proxy-Authorization: Basic %s\r\n\r\n",
                  v6 ? "[" : "", addr, v6 ? "]" : "", static_cast<int>(target.port), credentials);
    return static_cast<int>(std::strlen(request));
}

// REQUEST_SEND, the request's length, no terminating zero:
//   CONNECT target:port HTTP/1.0 CR LF
//   User-Agent: MyApp/1.0 CR LF
//   Proxy-Authorization: Basic base64(user:password) CR LF
//   CR LF
// It carries the credentials: it is sent, never logged, and wiped once
// sent.
StepEnd httpSendRequest(ProxyIo& io, int i, const plat::SockAddr& target, bool present) {
    return sendStep(io, buildRequest(io, i, target, present),
                    ProxyLine::of<LogId::HttpRequestSendFail>());
}

// HEAD_RECV, in pieces of the `len` (1 or 2) bytes that cannot reach past
// the empty line (httpHeaderReadAhead); the first piece starts the reply's
// one time-out, the others read within it:
//   HTTP/1.x SP ddd SP reason CR LF
//   *( header-field CR LF )
//   CR LF                         <- the last byte from the proxy
StepEnd httpReadHeadPiece(ProxyIo& io, bool first, int len) {
    if (first) return readStep(io, len, ProxyLine::of<LogId::HttpReplyRecvFail>());
    return readOnStep(io, len, ProxyLine::of<LogId::HttpReplyRecvFail>());
}

// Reads the answer's header block up to and including its empty line,
// never a byte beyond it, into the box (NUL-terminated, at most
// kHeadMax - 1 bytes). Done: *whole says whether the block ended or did not
// fit. Closed, Failed, TimedOut: the proxy closed, a receive failed or the
// time-out passed before the empty line (the connection dropped); the box
// holds what came.
StepEnd readHead(ProxyIo& io, bool* whole) {
    constexpr int kRoom = kHeadMax - 1;
    char* head = reinterpret_cast<char*>(io.box);
    io.boxLen = 0;
    head[0] = '\0';
    *whole = false;
    for (bool first = true;; first = false) {
        if (io.boxLen >= kRoom) return StepEnd::Done;
        // Only as many bytes as cannot reach past the end of the block.
        const int want = std::min(httpHeaderReadAhead(head, io.boxLen), kRoom - io.boxLen);
        // An end of block spans at most 3 bytes, so it can only have
        // appeared in the last 2 bytes before this piece and the piece.
        const int from = io.boxLen > 2 ? io.boxLen - 2 : 0;
        const StepEnd end = httpReadHeadPiece(io, first, want);
        if (end != StepEnd::Done) return end;
        head[io.boxLen] = '\0';
        if (httpHeaderEnd(head + from, io.boxLen - from) != 0) {
            *whole = true;
            return StepEnd::Done;
        }
    }
}

// A refusal's lines: what the proxy answered for the entry, then the line
// of its kind where it has one.
EntryEnd refused(ProxyIo& io, int i, int status) {
    const char* head = reinterpret_cast<const char*>(io.box);
    logTarget(io, TargetAnswerLine::of<LogId::HttpTargetStatus>(), i, status);
    if (status == 407 || status == 401) {
        logProxy(io, ProxyLine::of<LogId::HttpAuthRefused>());
    } else if (status == 403) {
        logProxy(io, ProxyLine::of<LogId::HttpForbidden>());
    } else if (contains(head, io.boxLen, kTargetRefused)) {
        logProxy(io, ProxyLine::of<LogId::HttpTargetRefused>());
    }
    return EntryEnd::Refused;
}

// What one request showed of the credentials: the status line (of a head
// whole or cut short) tells, a connection that ended before one came is a
// doubt, and silence says nothing (the proxy may still be reaching the
// target).
CredentialVerdict::Evidence evidenceOf(StepEnd sent, StepEnd read, int status) {
    using Evidence = CredentialVerdict::Evidence;
    if (sent != StepEnd::Done) return Evidence::None;
    if (status == 407 || status == 401) return Evidence::Refused;
    if (status >= 0) return Evidence::Accepted;
    if (read == StepEnd::Closed || read == StepEnd::Failed) return Evidence::Doubtful;
    return Evidence::None;
}

// Every request is a credential step: a proxy answers the credentials
// before it connects the target, but says so only in the status line,
// which comes after the target was reached. So a connection waits for
// another's status line only for the window in which a 407 or 401 comes
// back (about one round trip to the proxy), and then presents its own: no
// connection waits for another's target, and every speed-probe worker still
// posts well inside the start-up's 500 ms wait.
constexpr int kHttpVerdictWindowMs = 150;  // after the latest other request began
constexpr int kHttpVerdictCapMs = 250;     // in all, for one request
constexpr CredentialVerdict::Wait kHttpVerdictWait = {kHttpVerdictWindowMs, kHttpVerdictCapMs};

EntryEnd httpAsk(ProxyIo& io, int i, const plat::SockAddr& target) {
    CredentialTurn turn(io.credentials, kHttpVerdictWait, &io.credentialWaitedMs);
    const StepEnd sent = httpSendRequest(io, i, target, turn.present());
    StepEnd end = sent;
    bool whole = false;
    if (end == StepEnd::Done) end = readHead(io, &whole);
    const int status = sent == StepEnd::Done
                           ? httpStatusCode(reinterpret_cast<const char*>(io.box), io.boxLen)
                           : -1;
    turn.answered(evidenceOf(sent, end, status));
    if (end != StepEnd::Done) return entryEndOf(end);
    if (whole && status >= 200 && status <= 299) return EntryEnd::Granted;
    return refused(io, i, status);
}

// No negotiation: every request carries the credentials.
constexpr ProxyDialogue kHttp = [] {
    ProxyDialogue d;
    d.closeLine = ProxyLine::of<LogId::HttpClosed>();
    d.afterLastRefusal = AfterLastRefusal::WriteCloseLine;
    d.ask = httpAsk;
    return d;
}();

}  // namespace

std::int32_t connectHttpProxy(ProxyIo& io, std::int32_t* connectedIndex) {
    return walkEntries(io, kHttp, connectedIndex);
}

}  // namespace zmq
