// The operating-system seam. Everything above src/platform is portable code
// and reaches sockets, threads, events, clocks and dynamic symbols only
// through these declarations; src/platform/win32 and src/platform/posix hold
// one implementation each, in files of the same names (the socket calls'
// table, socket_calls.cpp, is shared by both).
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// ---- sockets (socket.cpp, through socket_calls.cpp) --------------------------

using Socket = std::intptr_t;
constexpr Socket kInvalidSocket = -1;

enum class Family { V4, V6 };

// A numeric socket address: 4 or 16 address bytes in network order and a
// port in host order.
struct SockAddr {
    Family family = Family::V4;
    std::uint8_t bytes[16] = {};
    std::uint16_t port = 0;
};

// WSAStartup(2.2) / WSACleanup; on posix a no-op returning 0.
int netStartup();
void netCleanup();

// inet_addr semantics: the forms inet_addr accepts (short and hexadecimal
// ones included). Returns the address in network order, 0xFFFFFFFF when the
// text is not an IPv4 address (so "255.255.255.255" reads as none too).
std::uint32_t ipv4FromText(const char* text);

// inet_pton(AF_INET6). Returns 1 on success. On Windows this goes through the
// routine looked up at run time (see ipv6.h); `routine` is that pointer, or
// null to use the platform's own.
using InetPtonFn = int (*)(int family, const char* text, void* out);
int ipv6FromText(InetPtonFn routine, const char* text, std::uint8_t out[16]);
// The platform's own inet_pton and inet_ntop, looked up by name in the socket
// library (ws2_32.dll in the system folder, by its full path, on Windows);
// null when absent.
void* lookupSocketRoutine(const char* name);
// Numeric value of AF_INET6 on this platform (23 on Windows).
int familyV6Value();

// A TCP socket of `family`, blocking. kInvalidSocket when none was made.
Socket sockOpen(Family family);
// A TCP socket for a connect under a bound of the caller's: created
// non-blocking where that costs no call of its own (posix), blocking where
// it would (Windows). *blocking says which mode the socket is in.
Socket sockOpenForConnect(Family family, bool* blocking);
void sockClose(Socket s);
// SO_SNDTIMEO and SO_RCVTIMEO in milliseconds; returns 0 when both were set.
int sockSetTimeouts(Socket s, int ms);
// Returns 0 on success, otherwise the system's result.
int sockSetBlocking(Socket s, bool blocking);
// connect(); blocking or not as the socket is set. Returns 0 or -1 (see
// lastSocketError()); a non-blocking connect under way also gives -1.
int sockConnect(Socket s, const SockAddr& addr);
// Which of select's sets a socket was found in.
struct WaitSeen {
    bool readable = false;
    bool writable = false;
    bool failed = false;  // the exception set: Windows reports a refused connect there
};
// Waits at most `ms` for a connect under way (non-blocking mode) to finish:
// the read, write and exception sets, as select watches them (on posix a
// pending error or a hang-up counts as readable, an error as writable too).
// Returns the select result: >0 ready, 0 time-out, <0 error. *seen, when
// given, says where the socket was found.
int sockWaitConnect(Socket s, int ms, WaitSeen* seen = nullptr);
// SO_ERROR of the socket into *err; returns 0 when the query worked.
int sockPendingError(Socket s, int* err);
// One send / recv call; returns the count or -1. A send sends all bytes or
// fails (short writes are completed inside).
int sockSend(Socket s, const void* data, int len);
int sockRecv(Socket s, void* data, int len);
// One receive that waits at most `ms` (1 or more) for the peer: the count,
// 0 when the peer closed, -1 when the receive failed or nothing came in
// time (lastSocketError() then reports the time-out as an expired receive
// time-out does). Lets a caller hold several receives to one deadline.
int sockRecvWithin(Socket s, void* data, int len, int ms);
// The system's last socket error (WSAGetLastError / errno).
int lastSocketError();
// The error value a receive time-out reports (WSAETIMEDOUT / EAGAIN).
bool isTimeoutError(int err);
// The error value for an address the library will not connect to
// (WSAEINVAL / EINVAL), for the log line of that entry.
int invalidAddressError();
// A non-blocking connect that is under way (WSAEWOULDBLOCK / EINPROGRESS),
// as opposed to one that failed at once.
bool isInProgressError(int err);

// Listening socket on `addr` (port 0: any free port); backlog as given.
// Returns kInvalidSocket on failure. SO_REUSEADDR is not set, so a taken port
// fails to bind. The listener is non-blocking; take connections with
// sockAccept.
Socket sockListen(const SockAddr& addr, int backlog);
// The bound address of a socket (its port after binding to 0).
bool sockLocalAddr(Socket s, SockAddr* out);
// Waits at most `ms` for one connection; kInvalidSocket when none came.
Socket sockAccept(Socket listener, int ms);

// The socket calls above (from netStartup to sockAccept, the address
// conversions and invalidAddressError aside) go through one table, as
// c-ares' ares_socket_functions do: each member has the contract of the
// function of its name. The operating system's table is in use from load
// on; a program that must script its peers' failures below the socket
// calls (a fuzzer's in-memory network, a test that makes one send fail)
// installs its own, which may forward to the operating system's. The cost
// on every call is one load and one indirect call.
struct SocketCalls {
    int (*netStartup)();
    void (*netCleanup)();
    Socket (*sockOpen)(Family family);
    Socket (*sockOpenForConnect)(Family family, bool* blocking);
    void (*sockClose)(Socket s);
    int (*sockSetTimeouts)(Socket s, int ms);
    int (*sockSetBlocking)(Socket s, bool blocking);
    int (*sockConnect)(Socket s, const SockAddr& addr);
    int (*sockWaitConnect)(Socket s, int ms, WaitSeen* seen);
    int (*sockPendingError)(Socket s, int* err);
    int (*sockSend)(Socket s, const void* data, int len);
    int (*sockRecv)(Socket s, void* data, int len);
    int (*sockRecvWithin)(Socket s, void* data, int len, int ms);
    // The error values of the calls above, and how they are classified: a
    // table that reports errors of its own classifies them itself.
    int (*lastSocketError)();
    bool (*isTimeoutError)(int err);
    bool (*isInProgressError)(int err);
    Socket (*sockListen)(const SockAddr& addr, int backlog);
    bool (*sockLocalAddr)(Socket s, SockAddr* out);
    Socket (*sockAccept)(Socket listener, int ms);
};
// The operating system's calls (socket.cpp), whatever table is in use.
const SocketCalls& osSocketCalls();
// Makes `calls` the table in use, for every thread; null puts the operating
// system's back. The table must stay valid as long as a thread may still
// call through it (a static object), since library threads may be in a
// call while it is replaced.
void useSocketCalls(const SocketCalls* calls);

// ---- threads, events, locks, clocks (thread.cpp, sync.cpp, time.cpp) ---------

// Starts a detached thread running fn(arg). The thread holds a reference on
// the module that contains this code until it ends, so unloading the library
// while it still runs is safe. Returns false when no thread could be started.
bool startDetachedThread(void (*fn)(void*), void* arg);

// Auto-reset event, created unsignalled.
struct Event;
Event* eventCreate();
void eventSet(Event* e);
void eventDestroy(Event* e);
// Waits at most `ms` (negative: forever) for one event. True when signalled.
bool eventWait(Event* e, int ms);
// Waits at most `ms` until all `n` events are signalled. True when all were.
bool eventWaitAll(Event* const* events, int n, int ms);

// A non-recursive lock (critical section / pthread mutex).
class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void lock();
    void unlock();

private:
    alignas(8) unsigned char storage_[64];
};

class LockGuard {
public:
    explicit LockGuard(Lock& l) : lock_(l) { lock_.lock(); }
    ~LockGuard() { lock_.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    Lock& lock_;
};

// Milliseconds since an arbitrary start, 32 bits, wrapping (GetTickCount).
std::uint32_t tickCount();
// Identifier of the calling thread (GetCurrentThreadId / gettid).
int currentThreadId();
// Local time of day.
void localTimeOfDay(int* hour, int* minute, int* second);
void sleepMs(int ms);

// ---- memory (memory.cpp) ----------------------------------------------------

// Clears `size` bytes with stores the compiler may not drop (explicit_bzero /
// SecureZeroMemory). The one way the code clears a buffer that held a secret.
void wipeSecret(void* buf, std::size_t size);

// Wipes a buffer that held a secret when its scope ends, on every path out
// of it.
class WipeOnExit {
public:
    WipeOnExit(void* buf, std::size_t size) : buf_(buf), size_(size) {}
    ~WipeOnExit() { wipeSecret(buf_, size_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    void* buf_;
    std::size_t size_;
};

// ---- files (file.cpp) -------------------------------------------------------

// Both opens below return at once whatever `name` is, and use only a regular
// file: a FIFO, a device, a terminal, a pipe or a directory of that name
// (reached through a link or not) is left as it was, closed again untouched,
// and the call fails as for a file that cannot be opened. A FIFO would
// otherwise hold the open until someone opened its other end.

// Opens `name` for reading, reads at most `cap` bytes of it into `buf` with
// one read call and closes it: one system call each, for a file that is read
// whole on every use. Returns the count (0 for an empty file), or -1 when the
// file cannot be opened or read, or is no regular file. Windows reads in
// text mode, as fopen(name, "r") does: CR LF as LF, Ctrl-Z ends the text.
int readFileStart(const char* name, void* buf, int cap);

// A file written a line at a time, straight to the system: created or
// emptied by fileCreate (kInvalidFile when that fails, or when `name` is no
// regular file; it is emptied only once known to be one), each fileWrite one
// write call of all `len` bytes (0, or -1 when it failed). Windows writes in
// text mode, as fopen(name, "w") does: every LF reaches the file as CR LF.
// fileClose returns whether the file was closed without error (false for
// kInvalidFile).
using File = std::intptr_t;
constexpr File kInvalidFile = -1;
File fileCreate(const char* name);
int fileWrite(File f, const void* data, int len);
bool fileClose(File f);

// ---- dynamic symbols (dl.cpp) -----------------------------------------------

// Loads a shared library. Windows: a name without a folder from the running
// program's own folder, any other by its absolute path, never from the
// current directory; the module's own imports come from its folder and the
// system's. POSIX: dlopen's search (a name without "/" through the
// program's run path and the library path, never the current directory).
void* dynOpen(const char* name);
void* dynSymbol(void* module, const char* name);
void dynClose(void* module);
// The loader's text for the last dynOpen or dynSymbol that failed on this
// thread (dlerror(); the system's message and number on Windows), cut to
// size - 1 characters; "unknown error" when it has none.
void dynLastError(char* out, std::size_t size);

// ---- console (console.cpp) --------------------------------------------------

// Reads one line without showing it: the prompt goes to standard error and
// the terminal's echo is off while the line is typed. When standard input is
// no terminal the line is read from it as it is, with no prompt. The line end
// (LF or CR LF) is dropped. Returns false, with `out` cleared, at end of
// input, on a read error, or when the line does not fit in size - 1 bytes.
// Used by tools for secrets that must not appear on a command line.
bool readSecretLine(const char* prompt, char* out, std::size_t size);
// Lets the console show UTF-8 text written to standard output and standard
// error (Windows: console output code page 65001, the previous one put back
// when the process exits); nothing elsewhere.
void consoleUseUtf8();

}  // namespace plat
