// The HTTP CONNECT dialogue with Basic authorisation.
//
// The proxy answers each CONNECT with a status line and a header block; a
// 2xx status (HTTP/1.0 or 1.1) grants the tunnel, and everything after the
// empty line that ends the block comes from the target. The block is
// therefore read up to that line and not one byte further, within one
// time-out: a status line without its empty line is not a grant. Any other
// status, a malformed status line, a block too long for the buffer, or a
// proxy that closes or stops before the empty line refuses the entry; the
// next one is asked for on a fresh connection, since proxies close (or, like
// squid after a 407 to an HTTP/1.1 request, keep sending a body on) the one
// they refused on.
//
// The request line names the target by its address text, which has passed
// numericEndpoint: only digits, hexadecimal letters, '.' and ':' stand
// there (an IPv6 text in brackets, "[fd00::1]:443"), so no peer's byte can
// end the line, add a header or name a host.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "log/messages.h"
#include "text/address.h"
#include "text/base64.h"
#include "stream/connect_stream.h"
#include "stream/proxy_reply.h"
#include "stream/secret.h"

namespace zmq {

namespace {

// squid's longest answer head seen is about 440 bytes.
constexpr int kHeadMax = 2048;
// Kept with its spelling: the text is matched as proxies write it.
constexpr char kTargetRefused[] = "Connection refuesed";

// "user:password", base64-encoded and NUL-terminated into `out`. The texts
// are bounded by their fields (127 and 63 bytes), then the whole by 127
// characters; 256 bytes hold the encoding of 192.
void encodeCredentials(const ProxyInfo& p, char out[256]) {
    char plain[128] = {};
    const WipeOnExit wipePlain(plain, sizeof(plain));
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

}  // namespace

int CSConnectStream::recvHttpHead(char* head, int size, int* len, const Deadline& reply) {
    *len = 0;
    head[0] = '\0';
    for (;;) {
        if (*len >= size - 1) return 1;
        // Only as many bytes as cannot reach past the end of the block.
        int want = httpHeaderReadAhead(head, *len);
        if (want > size - 1 - *len) want = size - 1 - *len;
        if (recvExact(head + *len, want, reply) != 0) return -1;
        // An end of block spans at most 3 bytes, so it can only have
        // appeared in the last 2 bytes before this piece and the piece.
        const int from = *len > 2 ? *len - 2 : 0;
        *len += want;
        head[*len] = '\0';
        if (httpHeaderEnd(head + from, *len - from) != 0) return 0;
    }
}

std::int32_t CSConnectStream::connectHttpProxy(std::int32_t* connectedIndex) {
    std::int32_t r = connectProxyMachine();
    if (r != 0) return r;
    // Sent even when both fields are empty (the encoding of ":").
    char credentials[256];
    encodeCredentials(proxyInfo_, credentials);
    const WipeOnExit wipeCredentials(credentials, sizeof(credentials));
    bool spent = false;  // the connection has carried a request
    const int count = entryCount(addrList_);
    for (int i = 0; i < count; ++i) {
        char addr[68];
        entryAddress(addrList_, i, addr);
        plat::SockAddr target;
        if (!numericEndpoint(addr, addrList_.entry[i].port, &target)) continue;
        if (spent && (r = reconnectProxyMachine()) != 0) return r;
        spent = true;

        // HTTP_REQUEST_SEND: the request text, no terminating zero. It
        // carries the credentials: it is sent, never logged.
        char request[600] = {};
        const WipeOnExit wipeRequest(request, sizeof(request));
        // An IPv6 target goes in brackets, the only form proxies parse.
        const bool v6 = target.family == plat::Family::V6;
        std::snprintf(request, sizeof(request),
                      "CONNECT %s%s%s:%d HTTP/1.0\r\nUser-Agent: MyApp/1.0\r\n"
                      "Proxy-Authorization: Basic %s\r\n\r\n",
                      v6 ? "[" : "", addr, v6 ? "]" : "", static_cast<int>(target.port),
                      credentials);
        if (sendAll(request, static_cast<int>(std::strlen(request))) != 0) {
            dropProxyConnection(LogId::HttpRequestSendFail, LogId::HttpClosed);
            continue;
        }

        // HTTP_HEAD_RECV:
        //   HTTP/1.x SP ddd SP reason CR LF
        //   *( header-field CR LF )
        //   CR LF                         <- the last byte from the proxy
        char head[kHeadMax];
        int len = 0;
        const int h = recvHttpHead(head, sizeof(head), &len, Deadline(overTime_));
        if (h < 0) {
            dropProxyConnection(LogId::HttpReplyRecvFail, LogId::HttpClosed);
            continue;
        }
        const int status = httpStatusCode(head, len);
        if (h == 0 && status >= 200 && status <= 299) {
            *connectedIndex = i;
            return 0;
        }
        if (status == 407) {
            logProxy(LogId::HttpAuthRefused);
        } else if (status == 403) {
            logProxy(LogId::HttpForbidden);
        } else if (contains(head, len, kTargetRefused)) {
            logProxy(LogId::HttpTargetRefused);
        }
    }
    // The close line, unless the last connection was dropped and said so.
    if (sock_ != plat::kInvalidSocket) logProxy(LogId::HttpClosed);
    closeSocket();
    return QURO_ERR_PROXY_DIALOGUE;
}

}  // namespace zmq
