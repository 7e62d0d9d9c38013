// CSConnectStream: one TCP connection from the library to a portal or a
// gateway, direct or through a proxy, with its key exchange and its encoded
// request/answer exchange. A stream is a local object of one thread; it
// allocates nothing and owns its socket (closed by close() or destruction).
#pragma once

#include <cstdint>

#include "log/messages.h"
#include "platform/platform.h"
#include "stream/deadline.h"
#include "zmquro.h"

namespace zmq {

class CSConnectStream {
public:
    // Maps the requested time-out to 1000, 2000 or 3000 ms: >= 3000 gives
    // 3000, 1001..2999 gives 2000, anything else 1000.
    explicit CSConnectStream(std::int32_t timeoutMs);
    ~CSConnectStream();
    CSConnectStream(const CSConnectStream&) = delete;
    CSConnectStream& operator=(const CSConnectStream&) = delete;

    static std::int32_t mapTimeout(std::int32_t timeoutMs);

    // Connects to the first reachable entry of `list` (directly or through
    // the proxy) and exchanges keys. Direct, familyFromIPType 0: each entry is
    // connected with a socket of its own address's family; 1: every entry
    // with a socket of ipType's family. Through a proxy the socket is of the
    // proxy address's family, whatever the entries are. Returns 0 or an
    // error code; *connectedIndex is set to the entry reached once the
    // connection step succeeded (also when the key exchange then fails) and
    // left alone otherwise. The caller closes after a failure.
    std::int32_t open(const ProxyInfo& proxy, const PortalAddrs& list, std::int32_t* connectedIndex,
                      std::int32_t ipType, std::int32_t familyFromIPType);
    // Connection step only (an IPv4 socket, or the proxy address's family
    // through a proxy, as the speed probe measures it), then closes. Returns 0 when some entry was
    // reached.
    std::int32_t probeConnect(const ProxyInfo& proxy, const PortalAddrs& list);
    // The answer buffer every user of sendAndrecv gives it.
    static constexpr int kAnswerSize = 2048;

    // One encoded request and its decoded answer (NUL-terminated in
    // `answer`, which holds `answerSize` bytes, at most kAnswerSize used). Each
    // receive waits at most the time-out T, the whole answer at most
    // kAnswerBudgetTimeouts times T.
    std::int32_t sendAndrecv(const char* request, char* answer, std::int32_t answerSize);
    // Closes the socket and wipes the stream's copy of the proxy settings.
    void close();

    // How many time-outs one request's whole answer may take: a peer that
    // trickles its answer ends there, an honest slow one fits.
    static constexpr int kAnswerBudgetTimeouts = 4;

    std::int32_t overTimeMs() const { return overTime_; }

    // The probe's connection also bounds its sends and receives (a proxy
    // that accepts and never answers must not hold a probe worker).
    void setProbeTimeouts(bool on) { probeTimeouts_ = on; }

private:
    // Direct connection; every attempt waits at most the time-out. logged:
    // an IPv4 attempt writes its own lines (connectLogged); the speed
    // probe's attempts, and every IPv6 one, are quiet.
    std::int32_t connect_normal(std::int32_t* connectedIndex, std::int32_t ipType, bool logged);
    // One bounded IPv4 attempt, logged; 0 when connected.
    int connectLogged(const plat::SockAddr& to);
    // A bounded connect of the stream's socket to `to` (non-blocking
    // connect, wait, SO_ERROR decides). quiet: no log lines of its own.
    int connectBounded(const plat::SockAddr& to, bool quiet, bool* timedOut);
    // A fresh socket of `family` with the stream's options, for the next
    // entry of a list after a failed attempt.
    bool renewSocket(plat::Family family);
    std::int32_t connectVia(std::int32_t* connectedIndex, std::int32_t ipType, bool logged);
    // Closes the socket only; the proxy settings stay for the dialogue.
    void closeSocket();
    // Wipes the copy of the proxy settings once the connection step is done.
    void forgetProxy();

    // Proxy dialogues (proxy_socks.cpp, proxy_http.cpp). Each returns 0 with
    // *connectedIndex, or QURO_ERR_PROXY_CONNECT / QURO_ERR_PROXY_DIALOGUE
    // with the socket closed.
    std::int32_t connectProxyMachine();
    std::int32_t connectSocks4(std::int32_t* connectedIndex);
    std::int32_t connectSocks5(std::int32_t* connectedIndex);
    std::int32_t connectHttpProxy(std::int32_t* connectedIndex);
    // Sends all `len` bytes; receives exactly `len` bytes (looping until
    // complete, the peer closes, or `reply` has passed: each wait is what is
    // left of it). Return 0 on success.
    int sendAll(const void* data, int len);
    int recvExact(void* data, int len, const Deadline& reply);
    // After the proxy refused an entry: a fresh socket (real proxies close
    // the connection after a failed request) connected to the proxy again.
    std::int32_t reconnectProxyMachine();
    // The socket family for the proxy machine: IPv6 when proxyAddress is a
    // usable IPv6 literal (proxyEndpoint), IPv4 otherwise.
    plat::Family proxyFamily() const;
    // SOCKS5 method negotiation, and the user name / password request when
    // the proxy chooses that method. 0, or 0x1017 with the socket closed.
    std::int32_t socks5Negotiate();
    // Receives an HTTP answer's header block up to and including its empty
    // line, never a byte beyond it, into `head` (NUL-terminated, at most
    // size - 1 bytes, *len of them), within `reply`. 0: the block ended;
    // 1: it did not fit; -1: a receive failed, the proxy closed, or `reply`
    // passed before the empty line.
    int recvHttpHead(char* head, int size, int* len, const Deadline& reply);
    // One line about the proxy (one of kProxyLines): its address and port.
    void logProxy(LogId id);
    // The end of one proxy connection that failed: closes the socket, logs
    // `line` and `closeLine`.
    void dropProxyConnection(LogId line, LogId closeLine);
    // The failure end of a dialogue: dropProxyConnection, then
    // QURO_ERR_PROXY_DIALOGUE.
    std::int32_t failDialogue(LogId line, LogId closeLine);

    std::int32_t exchangeKey();
    // Puts the socket into blocking mode or takes it out, unless it is in the
    // mode asked for already: 0, or the system's result of a failed switch
    // (which leaves the mode as it was).
    int setBlocking(bool blocking);
    // A fresh socket of the stream's family, blocking as every new socket
    // is, with the time-outs set when `timeouts`.
    bool openSocket(bool timeouts);
    // Encodes `text` (the key exchange's hello, or a request) into sendBuf_
    // and sends the frame whole. 0, or the stage's encode or send error,
    // logged.
    std::int32_t sendFrame(bool hello, const char* text);

    std::int32_t overTime_;
    plat::Socket sock_ = plat::kInvalidSocket;
    plat::Family family_ = plat::Family::V4;
    bool probeTimeouts_ = false;
    bool withOptions_ = false;  // send/receive time-outs set on the socket
    // The socket's state as the stream left it: blocking mode, and whether
    // SO_RCVTIMEO holds the time-out T (so that a receive that may wait all
    // of T needs no wait of its own).
    bool blocking_ = true;
    bool recvTimeoutSet_ = false;
    // Direct attempts take a socket of each entry's own family (open with
    // useIPType 0); otherwise every entry uses family_.
    bool familyPerEntry_ = false;
    int lastError_ = 0;  // cause of the last failed connect attempt
    ProxyInfo proxyInfo_;
    bool proxyHeld_ = false;  // proxyInfo_ holds a copy not wiped yet
    PortalAddrs addrList_;
    unsigned char sendBuf_[1024];
    // The key-exchange answer's one receive, and the accumulation of a
    // request's answer frame (at most 2047 bytes and a zero byte).
    unsigned char recvBuf_[2048];
    // The key exchange's empty input text, then its decoded answer (a
    // decoded frame holds at most 2007 bytes and a NUL).
    char keyAnswerBuf_[2048];
    std::int32_t codecState_;
    std::int32_t requestNo_;
    char decodeWork_[16];
    char answerKey_[33];
    char requestKey_[33];
};

// The caller's count of list entries, bounded to 0..16.
int entryCount(const PortalAddrs& list);
// The entry's address text copied into a NUL-terminated 68-byte buffer.
void entryAddress(const PortalAddrs& list, int i, char out[68]);
// The entry's socket address when it passes numericEndpoint (a numeric
// IPv4 or IPv6 literal, port 1..65535); false otherwise.
bool entryEndpoint(const PortalAddrs& list, int i, plat::SockAddr* out);

}  // namespace zmq
