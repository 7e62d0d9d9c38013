// The scripted socket layer (see scripted_net.h): a socket table of the
// platform's form whose every call is answered here, installed by reset().
#include "fuzz_input.h"
#include "scripted_net.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "morv_server.h"
#include "platform/platform.h"
#include "morv_encode.h"
#include "stream/initial_key.h"

namespace {

using fuzzin::check;

// Error values of this layer; only their classification matters.
constexpr int kInProgress = 1001;
constexpr int kTimedOut = 1002;
constexpr int kRefused = 1003;
constexpr int kReset = 1004;
constexpr int kNotConnected = 1005;
// A handle is this base plus the socket's index in State::conns, so the third socket made since
// reset is 102. Starting above zero means an index passed by mistake as a handle is refused by
// connOf.
constexpr plat::Socket kFirstHandle = 100;

// The three InProgress values store an outcome that sockConnect has already chosen but that the
// stream learns only later, through sockWaitConnect or sockPendingError. None covers both a socket
// that has not connected yet and one whose connect failed. Connected is the only state in which
// connectedOf allows sends and receives.
enum class Connect { None, InProgressOk, InProgressTimeout, InProgressRefused, Connected };

struct Conn {
    bool open = true;
    Connect state = Connect::None;
    bool spokeFirst = false;           // a connect under way that completes readable too
    std::deque<std::uint8_t> pending;  // what the honest peer has sent, not yet received
    // Made by respond on the connection's first send and then kept, because the request has to
    // meet the same session that answered the hello.
    std::unique_ptr<morv::ServerSession> session;
};

// Everything one conversation changes, put back by fuzznet::reset. The step cursor is shared by
// all sockets, and both connects and receives advance it, so the order of the stream's calls
// decides what each step byte means.
struct State {
    fuzznet::Script script;
    std::size_t step = 0;
    std::vector<Conn> conns;  // handle kFirstHandle + i
    // Counts answered requests over all connections, not per connection: if the first connection
    // used answer 0, the first request on a second connection gets answer 1.
    std::size_t answerIndex = 0;
    int sends = 0;
    int lastError = 0;
    bool tainted = false;
};

State& state() {
    static State s;
    return s;
}

// The next step, or -1 when the script has run out.
int nextStep() {
    // Steps are bytes, 0 to 255, so the -1 returned at the end cannot be mistaken for one. Callers
    // have to test for it before converting to an unsigned type.
    State& g = state();
    if (g.step >= g.script.stepCount) return -1;
    return g.script.steps[g.step++];
}

// Turns a handle into its entry. The pointer leads into State::conns, which sockOpen may
// reallocate and reset empties, so it must not be kept across either call.
Conn* connOf(plat::Socket s) {
    State& g = state();
    if (s == plat::kInvalidSocket) return nullptr;
    // Kept signed so that a handle below the base shows up as negative: 99 gives -1, which fails
    // the first half of the check before the cast to std::size_t could turn it into a huge index.
    const std::intptr_t i = s - kFirstHandle;
    // A handle this layer never made, or one used after it was closed, is
    // a fault of the stream (a real system may have given the number to
    // another socket by then).
    check(i >= 0 && static_cast<std::size_t>(i) < g.conns.size());
    check(g.conns[static_cast<std::size_t>(i)].open);
    return &g.conns[static_cast<std::size_t>(i)];
}

// The connection a send or receive of `len` bytes uses, or null with the
// error set when it is not connected.
Conn* connectedOf(plat::Socket s, int len) {
    Conn* c = connOf(s);
    check(len >= 0);
    if (c == nullptr || c->state != Connect::Connected) {
        state().lastError = kNotConnected;
        return nullptr;
    }
    return c;
}

// Bytes join the end of the queue, so answers to several sends stay in order even when the stream
// has not yet received the earlier ones.
void append(Conn& c, const std::uint8_t* p, std::size_t n) {
    c.pending.insert(c.pending.end(), p, p + n);
}
void append(Conn& c, const std::vector<std::uint8_t>& v) { append(c, v.data(), v.size()); }
void append(Conn& c, const char* text) {
    append(c, reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
}

bool startsWith(const std::uint8_t* p, int n, const char* text) {
    // The length is compared first, which keeps memcmp from reading past a message shorter than
    // the prefix.
    const std::size_t len = std::strlen(text);
    return static_cast<std::size_t>(n) >= len && std::memcmp(p, text, len) == 0;
}

// A CONNECT request must be the template with a numeric target and the
// credentials, whatever the address list held: the target's text only of
// digits, hexadecimal letters, '.' and ':' (an IPv6 text, the one with a
// ':', in brackets), its port 1..65535 in decimal,
// the credentials base64, and CR, LF and NUL nowhere else than in the
// template's line ends. Checked with no help from the library's own
// address check.
void checkConnectRequest(const std::uint8_t* p, int n) {
    // Built from pointer and length rather than as a C string, so a NUL inside the request is kept
    // and the next check can see it.
    const std::string text(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    check(text.find('\0') == std::string::npos);
    const std::string head = "CONNECT ";
    const std::string middle = " HTTP/1.0\r\nUser-Agent: MyApp/1.0\r\nProxy-Authorization: Basic ";
    const std::string tail = "\r\n\r\n";
    check(text.compare(0, head.size(), head) == 0);
    const std::size_t mid = text.find(middle);
    check(mid != std::string::npos);
    // Makes sure the closing blank line does not overlap the template's middle part; without this
    // the length computed for the credentials further down could wrap below zero.
    check(text.size() >= mid + middle.size() + tail.size());
    check(text.compare(text.size() - tail.size(), tail.size(), tail) == 0);
    const std::string target = text.substr(head.size(), mid - head.size());
    // The last colon splits off the port, because an IPv6 host has colons of its own: "[::1]:8080"
    // gives the host "[::1]" and the port "8080".
    const std::size_t colon = target.rfind(':');
    check(colon != std::string::npos && colon > 0);
    std::string host = target.substr(0, colon);
    const std::string port = target.substr(colon + 1);
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed) host = host.substr(1, host.size() - 2);
    check(host.find_first_not_of("0123456789abcdefABCDEF.:") == std::string::npos);
    check(bracketed == (host.find(':') != std::string::npos));
    // A word such as "cafe" consists of hexadecimal letters and passes the character check;
    // requiring a dot or a colon turns it away.
    check(host.find('.') != std::string::npos || host.find(':') != std::string::npos);
    // Refusing a leading zero rules out both "0" and "080". Five digits at most keep strtol far
    // from overflow, and the range check after it catches values such as 70000.
    check(!port.empty() && port.size() <= 5 && port[0] != '0' &&
          port.find_first_not_of("0123456789") == std::string::npos);
    const long value = std::strtol(port.c_str(), nullptr, 10);
    check(value >= 1 && value <= 65535);
    const std::size_t from = mid + middle.size();
    const std::string basic = text.substr(from, text.size() - tail.size() - from);
    check(basic.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
                                  "=") == std::string::npos);
}

// What an honest proxy and target answer to one send.
void respond(Conn& c, const std::uint8_t* p, int n) {
    // Takes each send as one whole message and recognises it by length and leading bytes. Every
    // test looks at n before it reads p, so a short message is not read past its end. A message
    // that fits no branch gets no answer, and a receive that then finds nothing pending reports a
    // close.
    State& g = state();
    if (!c.session) c.session = std::make_unique<morv::ServerSession>(zmq::initialAnswerKey());
    std::size_t used = 0;
    if (n == 24 && p[0] == 0x4D && p[1] == 0x56 && p[3] == morv::kHello) {
        if (c.session->feedHello(p, static_cast<std::size_t>(n), &used) == morv::Feed::Frame) {
            append(c, c.session->keyAnswer());
        }
    } else if (n >= 24 && p[0] == 0x4D && p[1] == 0x56 && p[3] == morv::kRequest) {
        std::string text;
        if (c.session->feedRequest(p, static_cast<std::size_t>(n), &used, &text) ==
            morv::Feed::Frame) {
            const std::vector<std::string>& a = g.script.answers;
            // With two answers in the script, successive requests get answers 0, 1, 1 and so on.
            // The empty list is handled first because a.size() - 1 would wrap around for it.
            const std::string& answer =
                a.empty() ? std::string("A|9000||||Y|")
                          : a[g.answerIndex < a.size() ? g.answerIndex : a.size() - 1];
            ++g.answerIndex;
            append(c, c.session->answer(answer));
        }
    } else if (n == 9 && p[0] == 4 && p[1] == 1) {
        // In SOCKS 4, 90 means the request is granted. The nine bytes matched above are the eight
        // fixed ones and the NUL of an empty user name, so a request with a longer name is not
        // recognised.
        const std::uint8_t grant[8] = {0, 90, 0, 0, 0, 0, 0, 0};
        append(c, grant, sizeof(grant));
    } else if (n == 4 && p[0] == 5) {
        // SOCKS 5 method 2 is user name and password, 0 is no authentication. Choosing 2 leads the
        // dialogue to the branch below that accepts whatever credentials are sent.
        const std::uint8_t choice[2] = {
            5, static_cast<std::uint8_t>(g.script.socksChoosesPassword ? 2 : 0)};
        append(c, choice, sizeof(choice));
    } else if (n >= 3 && p[0] == 1) {
        const std::uint8_t ok[2] = {1, 0};
        append(c, ok, sizeof(ok));
    } else if ((n == 10 && p[0] == 5 && p[1] == 1 && p[3] == 1) ||
               (n == 22 && p[0] == 5 && p[1] == 1 && p[3] == 4)) {
        const std::uint8_t granted[10] = {5, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x90};
        append(c, granted, sizeof(granted));
    } else if (startsWith(p, n, "CONNECT ")) {
        checkConnectRequest(p, n);
        append(c, "HTTP/1.0 200 Connection established\r\nProxy-agent: fuzz\r\n\r\n");
    }
}

int deliverPending(Conn& c, std::uint8_t* out, int len, std::size_t want) {
    // Delivers the smallest of what is pending, what the step allows and what the buffer holds: 30
    // pending, want 5 and len 16 give 5 bytes. With nothing pending the result is 0, which the
    // caller reads as a close.
    std::size_t n = c.pending.size();
    if (want < n) n = want;
    if (static_cast<std::size_t>(len) < n) n = static_cast<std::size_t>(len);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = c.pending.front();
        c.pending.pop_front();
    }
    return static_cast<int>(n);
}

using plat::Family;
using plat::kInvalidSocket;
using plat::SockAddr;
using plat::Socket;
using plat::WaitSeen;

Socket scriptedOpen(Family) {
    State& g = state();
    if (g.script.openFails) return kInvalidSocket;
    g.conns.emplace_back();
    return kFirstHandle + static_cast<Socket>(g.conns.size() - 1);
}

Socket scriptedOpenForConnect(Family family, bool* blocking) {
    *blocking = true;
    return scriptedOpen(family);
}

void scriptedClose(Socket s) {
    if (s == kInvalidSocket) return;
    connOf(s)->open = false;
}

int scriptedSetTimeouts(Socket s, int) { return connOf(s) ? 0 : -1; }
int scriptedSetBlocking(Socket s, bool) { return connOf(s) ? 0 : -1; }

int scriptedConnect(Socket s, const SockAddr&) {
    State& g = state();
    Conn* c = connOf(s);
    if (c == nullptr) return -1;
    const int step = nextStep();
    switch (step < 0 ? 0 : step % 4) {
        case 0:
            c->state = Connect::Connected;
            return 0;
        case 1:
            c->state = Connect::InProgressOk;
            c->spokeFirst = (step / 4) % 2 != 0;
            g.lastError = kInProgress;
            return -1;
        case 2:
            c->state = Connect::InProgressTimeout;
            g.lastError = kInProgress;
            g.tainted = true;
            return -1;
        default:
            c->state = (step / 4) % 2 ? Connect::InProgressRefused : Connect::None;
            g.lastError = c->state == Connect::None ? kRefused : kInProgress;
            g.tainted = true;
            return -1;
    }
}

int scriptedWaitConnect(Socket s, int, WaitSeen* seen) {
    Conn* c = connOf(s);
    if (seen != nullptr) *seen = WaitSeen{};
    if (c == nullptr) return -1;
    switch (c->state) {
        case Connect::InProgressOk:
            c->state = Connect::Connected;
            if (seen != nullptr) {
                seen->writable = true;
                seen->readable = c->spokeFirst;
            }
            return 1;
        case Connect::InProgressTimeout:
            c->state = Connect::None;
            return 0;
        case Connect::InProgressRefused:
        case Connect::Connected:
            // A failed connect shows as readable and writable, as select
            // shows it on posix.
            if (seen != nullptr) seen->readable = seen->writable = true;
            return 1;
        case Connect::None:
            return -1;
    }
    return -1;
}

int scriptedPendingError(Socket s, int* err) {
    Conn* c = connOf(s);
    if (c == nullptr) return -1;
    if (c->state == Connect::InProgressRefused) {
        c->state = Connect::None;
        *err = kRefused;
    } else {
        *err = c->state == Connect::Connected ? 0 : kNotConnected;
    }
    return 0;
}

int scriptedSend(Socket s, const void* data, int len) {
    State& g = state();
    Conn* c = connectedOf(s, len);
    if (c == nullptr) return -1;
    ++g.sends;
    if (g.script.failSendsAfter > 0 && g.sends >= g.script.failSendsAfter) {
        g.lastError = kReset;
        g.tainted = true;
        return -1;
    }
    respond(*c, static_cast<const std::uint8_t*>(data), len);
    return len;
}

int scriptedRecv(Socket s, void* data, int len) {
    State& g = state();
    Conn* c = connectedOf(s, len);
    if (c == nullptr) return -1;
    auto* out = static_cast<std::uint8_t*>(data);
    for (;;) {
        const int step = nextStep();
        if (step < 0) return deliverPending(*c, out, len, c->pending.size());
        if (step < 0x80) return deliverPending(*c, out, len, static_cast<std::size_t>(step) + 1);
        switch (step) {
            case 0x80:
                return deliverPending(*c, out, len, c->pending.size());
            case 0x81: {  // raw bytes from the script instead of the peer's
                g.tainted = true;
                int n = nextStep();
                if (n < 0) n = 0;
                int got = 0;
                for (; got < n && got < len; ++got) {
                    const int b = nextStep();
                    out[got] = static_cast<std::uint8_t>(b < 0 ? 0 : b);
                }
                return got;
            }
            case 0x82:  // the peer closed
                g.tainted = true;
                return 0;
            case 0x83:  // the receive ran out of time
                g.tainted = true;
                g.lastError = kTimedOut;
                return -1;
            case 0x84: {  // one pending byte changed, then the next step
                const int at = nextStep();
                if (!c->pending.empty()) {
                    g.tainted = true;
                    c->pending[static_cast<std::size_t>(at < 0 ? 0 : at) % c->pending.size()] ^=
                        static_cast<std::uint8_t>(1u << ((at < 0 ? 0 : at) % 8));
                }
                break;
            }
            case 0x85: {  // pending bytes lost, then the next step
                const int n = nextStep();
                for (int i = 0; i < (n < 0 ? 1 : n + 1) && !c->pending.empty(); ++i) {
                    c->pending.pop_front();
                    g.tainted = true;
                }
                break;
            }
            default:
                return deliverPending(*c, out, len, c->pending.size());
        }
    }
}

// No clock here: a receive's time-out is a script step (0x83).
int scriptedRecvWithin(Socket s, void* data, int len, int) { return scriptedRecv(s, data, len); }

int scriptedLastError() { return state().lastError; }
bool scriptedIsTimeout(int err) { return err == kTimedOut; }
bool scriptedIsInProgress(int err) { return err == kInProgress; }

// The stream never listens; tests of listeners use the real layer.
Socket scriptedListen(const SockAddr&, int) { return kInvalidSocket; }
bool scriptedLocalAddr(Socket, SockAddr*) { return false; }
Socket scriptedAccept(Socket, int) { return kInvalidSocket; }

int scriptedNetStartup() { return 0; }
void scriptedNetCleanup() {}

// In the order of SocketCalls' members.
const plat::SocketCalls kScriptedCalls = {
    scriptedNetStartup,  scriptedNetCleanup,   scriptedOpen,        scriptedOpenForConnect,
    scriptedClose,       scriptedSetTimeouts,  scriptedSetBlocking, scriptedConnect,
    scriptedWaitConnect, scriptedPendingError, scriptedSend,        scriptedRecv,
    scriptedRecvWithin,  scriptedLastError,    scriptedIsTimeout,   scriptedIsInProgress,
    scriptedListen,      scriptedLocalAddr,    scriptedAccept,
};

}  // namespace

namespace fuzznet {

void reset(const Script& script) {
    plat::useSocketCalls(&kScriptedCalls);
    State& g = state();
    g.script = script;
    g.step = 0;
    g.conns.clear();
    g.answerIndex = 0;
    g.sends = 0;
    g.lastError = 0;
    g.tainted = false;
}

bool anySocketOpen() {
    for (const Conn& c : state().conns) {
        if (c.open) return true;
    }
    return false;
}

bool tainted() { return state().tainted; }
// Closed sockets count too, since sockClose keeps their entries.
int socketsMade() { return static_cast<int>(state().conns.size()); }

}  // namespace fuzznet
