// CSConnectStream: one TCP connection from the library to a portal or a
// gateway, direct or through a proxy, with its key exchange and its encoded
// request/answer exchange. A stream is a local object of one thread; it
// allocates nothing and owns its socket (closed by close() or destruction).
// It keeps no copy of the proxy settings: a connection step reads the
// caller's record, which holds still for the call.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "stream/credential_verdict.h"
#include "stream/stream_socket.h"
#include "stream/timeout.h"
#include "zmquro.h"

namespace zmq {

// The family of open's sockets for direct attempts. Through a proxy the
// socket reaches the proxy machine and takes the proxy address's family,
// whatever the setting.
enum class FamilySetting {
    // Each entry a socket of its own address's family; the first socket's
    // from the first entry's text (read even when the count is 0).
    FromEachEntry,
    // Every entry a socket of this family, but an IPv4-mapped text, which
    // names an IPv4 host, an IPv4 one.
    FixedIPv4,
    FixedIPv6,
};

class CSConnectStream {
public:
    // The stream's time-out is streamTimeoutMs(timeoutMs) (stream/timeout.h).
    explicit CSConnectStream(std::int32_t timeoutMs);
    ~CSConnectStream();
    CSConnectStream(const CSConnectStream&) = delete;
    CSConnectStream& operator=(const CSConnectStream&) = delete;

    // Connects to the first reachable entry of `list` (directly or through
    // the proxy) and exchanges keys, the sockets' family by `family`.
    // `logFigure` is printed third in the direct attempts' lines and read
    // for nothing else. Returns 0 or an error code; *connectedIndex is set
    // to the entry reached once the connection step succeeded (also when
    // the key exchange then fails) and left alone otherwise. The caller
    // closes after a failure.
    std::int32_t open(const ProxyInfo& proxy, const PortalAddrs& list, std::int32_t* connectedIndex,
                      FamilySetting family, std::int32_t logFigure);
    // Connection step only (directly, a socket of each entry's own family;
    // through a proxy, of the proxy address's family), as the speed probe
    // measures it, then closes. Returns 0 when some entry was reached.
    std::int32_t probeConnect(const ProxyInfo& proxy, const PortalAddrs& list);
    // The last open's connection step reached an entry directly (no proxy)
    // at an IPv4 address; also when the key exchange then failed.
    bool reachedDirectIPv4() const { return reachedDirectIPv4_; }
    // The answer buffer every user of sendAndrecv gives it.
    static constexpr int kAnswerSize = 2048;

    // One encoded request and its decoded answer (NUL-terminated in
    // `answer`, which holds `answerSize` bytes, at most kAnswerSize used;
    // the empty text when the exchange fails, at whatever step). Each
    // receive waits at most the time-out T, the whole answer at most
    // kAnswerBudgetTimeouts times T.
    std::int32_t sendAndrecv(const char* request, char* answer, std::int32_t answerSize);
    // Closes the socket.
    void close();

    // How many time-outs one request's whole answer may take: a peer that
    // trickles its answer ends there, an honest slow one fits.
    static constexpr int kAnswerBudgetTimeouts = 4;

    std::int32_t overTimeMs() const { return socket_.timeoutMs; }

    // The probe's connection also bounds its sends and receives (a proxy
    // that accepts and never answers must not hold a probe worker).
    void setProbeTimeouts(bool on) { probeTimeouts_ = on; }
    // Where what the proxy showed of the credentials is kept for the
    // exported call (or the probe run) this stream works in, so that
    // credentials it refused are not presented again; null: none kept. The
    // verdict outlives the stream's connection steps.
    void setCredentialVerdict(CredentialVerdict* verdict) { credentials_ = verdict; }
    // The milliseconds the last connection step's credential steps waited
    // for other connections' presentations to be answered: no time of this
    // connection's own, so the speed probe leaves it out of its figure.
    int credentialWaitedMs() const { return credentialWaitedMs_; }

private:
    // The connection step: direct, or the proxy dialogue of `proxy`, the
    // caller's settings lent for the step (the stream keeps no copy of the
    // password). logFigure only fills the connect lines.
    std::int32_t connectVia(const ProxyInfo& proxy, std::int32_t* connectedIndex,
                            std::int32_t logFigure, bool logged);
    // The key exchange on the connected socket (exchange.cpp).
    std::int32_t exchangeKey();
    // Encodes `text` (the key exchange's hello, or a request) into sendBuf_
    // and sends the frame whole. 0, or the stage's encode or send error,
    // logged.
    std::int32_t sendFrame(bool hello, const char* text);

    StreamSocket socket_;  // holds the stream's time-out T as well
    bool probeTimeouts_ = false;
    CredentialVerdict* credentials_ = nullptr;
    int credentialWaitedMs_ = 0;
    // Direct attempts take a socket of each entry's own family (open with
    // FamilySetting::FromEachEntry, and the probe); otherwise every entry
    // uses the socket's family.
    bool familyPerEntry_ = false;
    bool reachedDirectIPv4_ = false;
    PortalAddrs addrList_;
    // The encoding library writes into these and reads from them without
    // being told their sizes: each has the size its calling contract gives
    // (a drop-in library of the portals' own was written against these).
    unsigned char sendBuf_[1024];
    // One receive: the key-exchange answer's one receive (at most 8000
    // bytes), or a piece of a request's answer (at most 7999).
    unsigned char recvBuf_[8000];
    // The key exchange's empty input text, then its decoded answer.
    char keyAnswerBuf_[8000];
    std::int32_t codecState_;
    std::int32_t requestNo_;
    char decodeWork_[16];
    char answerKey_[33];
    char requestKey_[33];
};

}  // namespace zmq
