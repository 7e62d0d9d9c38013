// What every proxy dialogue is made of: an I/O handle over the stream's
// socket, the steps (each one send, or one read of an exact length), and
// the walk over the address list that asks the proxy for one entry after
// the other.
//
// Every reply is read by its exact length, in as many pieces as it
// arrives, so that no proxy byte is left for the key exchange to take as a
// frame, and within one time-out fixed when its first read begins. Real
// proxies close the connection after a refused request, so every entry
// after the first that was asked for is asked for on a fresh connection
// (after a fresh negotiation, where the dialogue has one). Only a proxy
// that answered (a refusal) or closed the connection is asked for the next
// entry: a send or a receive that fails or runs out of time ends the
// dialogue, so a silent proxy costs one time-out, not one per entry.
#pragma once

#include <cstdint>
#include <optional>

#include "log/messages.h"
#include "stream/credential_verdict.h"
#include "stream/deadline.h"
#include "stream/stream_socket.h"
#include "zmquro.h"

namespace zmq {

// The byte box holds one step's bytes: the longest is an HTTP answer head.
constexpr int kProxyBoxSize = 2048;

// The I/O handle of one dialogue. The socket is the stream's: a dialogue
// may close it and open it again. The settings and the list are the
// stream's caller's, lent for the dialogue only: no copy of the password
// is made for it. The box holds what a step sends or reads; it may hold
// credentials, so what was sent is wiped at once and the whole box when the
// handle ends, on every path.
struct ProxyIo {
    ProxyIo(StreamSocket& sock, const ProxyInfo& settings, const PortalAddrs& entries);
    ~ProxyIo();
    ProxyIo(const ProxyIo&) = delete;
    ProxyIo& operator=(const ProxyIo&) = delete;

    StreamSocket& socket;
    const ProxyInfo& proxy;
    const PortalAddrs& list;
    LogId closeLine = LogId::ProxyClosed;  // the dialogue's close line
    Deadline reply{0};                     // the reply under way
    // What the proxy showed of the credentials within the exported call;
    // null: none kept (or both fields empty, nothing to spare), they are
    // always presented.
    CredentialVerdict* credentials = nullptr;
    // The time the credential steps waited for other connections'
    // presentations (the speed probe's figure leaves it out).
    int credentialWaitedMs = 0;
    unsigned char box[kProxyBoxSize];
    int boxLen = 0;  // bytes of the reply read so far
};

// How a step ended. Every end but Done leaves the socket closed with the
// step's failure line and the close line written.
enum class StepEnd : unsigned char {
    Done,
    Closed,    // the proxy closed the connection before the reply was whole
    Failed,    // the send or a receive failed (a reset, say)
    TimedOut,  // the reply did not come whole within its time-out
};

// The three kinds of step a dialogue is made of; each dialogue's steps are
// named functions built on them, the bytes drawn above each. `failLine` is
// the step's line when it does not end Done (the close line follows).
//
// Sends the box's first `len` bytes, then wipes them: they may be
// credentials.
StepEnd sendStep(ProxyIo& io, int len, LogId failLine);
// Reads exactly `len` bytes into the box as a new reply, which has a
// time-out of its own from here.
StepEnd readStep(ProxyIo& io, int len, LogId failLine);
// Reads exactly `len` bytes more of the reply under way, after what the box
// holds of it, within the reply's time-out.
StepEnd readOnStep(ProxyIo& io, int len, LogId failLine);
// The end of a dialogue that cannot go on: the socket closed, `line` and
// the close line written, QURO_ERR_PROXY_DIALOGUE.
std::int32_t failDialogue(ProxyIo& io, LogId line);
// One line about the proxy (they all take its address and port).
void logProxy(const ProxyIo& io, LogId id);
// One line about entry i: the proxy's address and port, the entry's address
// and port, and for an answer `code` (a reply code or status, never the
// proxy's text).
void logTarget(const ProxyIo& io, LogId id, int i, std::optional<int> code = std::nullopt);
// The SOCKS 5 credential step: the turn says whether the credentials may
// be presented. When they may not (the proxy refused them earlier in the
// exported call), the dialogue ends here: the socket closed, the withheld
// line and the close line written; false.
bool credentialsPresentable(ProxyIo& io, const CredentialTurn& turn);

// The socket family for the proxy machine: IPv6 when proxyAddress is a
// usable IPv6 literal, IPv4 otherwise.
plat::Family proxyFamily(const ProxyInfo& proxy);

// What the proxy made of one entry's request.
enum class EntryEnd : unsigned char {
    Granted,
    Refused,  // it answered no, or closed the connection: the next entry may be asked for
    Ended,    // the dialogue cannot go on (a step failed or timed out, SOCKS 5
              // refused the credentials): the socket closed, its lines written
};
// A step's end as an entry's: a proxy that closed has refused the entry.
EntryEnd entryEndOf(StepEnd step);

// How one dialogue asks for entries. accepts (may be null: every numeric
// entry) decides before anything is sent whether the proxy can be asked
// for entry i at all; negotiate (may be null) runs on every connection
// before its first request, 0 or an error with the socket closed; ask sends
// the request for entry i and reads the answer.
struct ProxyDialogue {
    LogId closeLine;
    bool closeLineAtEnd;  // the close line also after the last refusal
    bool (*accepts)(const ProxyIo& io, int i, const plat::SockAddr& target);
    std::int32_t (*negotiate)(ProxyIo& io);
    EntryEnd (*ask)(ProxyIo& io, int i, const plat::SockAddr& target);
};

// Connects to the proxy machine and asks for the list's entries in order.
// 0 with *connectedIndex, or QURO_ERR_PROXY_CONNECT / QURO_ERR_PROXY_DIALOGUE
// with the socket closed.
std::int32_t walkEntries(ProxyIo& io, const ProxyDialogue& dialogue, std::int32_t* connectedIndex);

// The three dialogues (proxy_socks.cpp, proxy_http.cpp), each walkEntries.
std::int32_t connectSocks4(ProxyIo& io, std::int32_t* connectedIndex);
std::int32_t connectSocks5(ProxyIo& io, std::int32_t* connectedIndex);
std::int32_t connectHttpProxy(ProxyIo& io, std::int32_t* connectedIndex);

}  // namespace zmq
