// The socket calls of platform.h, each through the table in use (see
// SocketCalls): the operating system's from load on, or one a program
// installed. Shared by both platforms; the socket.cpp of each holds the
// operating system's calls that make its table.
#include <atomic>

#include "platform/os_socket_calls.h"
#include "platform/platform.h"

namespace plat {

namespace {

// In the order of SocketCalls' members.
constexpr SocketCalls kOsSocketCalls = {
    osNetStartup,  osNetCleanup,      osOpen,           osOpenForConnect,
    osClose,       osSetTimeouts,     osSetBlocking,    osConnect,
    osWaitConnect, osPendingError,    osSend,           osRecv,
    osRecvWithin,  osLastSocketError, osIsTimeoutError, osIsInProgressError,
    osListen,      osLocalAddr,       osAccept,
};

// Constant-initialised, so every call, even one made while the program's
// static objects are still being built, finds a table.
std::atomic<const SocketCalls*> g_calls{&kOsSocketCalls};

// Acquire: a table installed by another thread is seen whole.
const SocketCalls& calls() { return *g_calls.load(std::memory_order_acquire); }

}  // namespace

const SocketCalls& osSocketCalls() { return kOsSocketCalls; }

void useSocketCalls(const SocketCalls* table) {
    g_calls.store(table != nullptr ? table : &kOsSocketCalls, std::memory_order_release);
}

int netStartup() { return calls().netStartup(); }
void netCleanup() { calls().netCleanup(); }
Socket sockOpen(Family family) { return calls().sockOpen(family); }
Socket sockOpenForConnect(Family family, bool* blocking) {
    return calls().sockOpenForConnect(family, blocking);
}
void sockClose(Socket s) { calls().sockClose(s); }
int sockSetTimeouts(Socket s, int ms) { return calls().sockSetTimeouts(s, ms); }
int sockSetBlocking(Socket s, bool blocking) { return calls().sockSetBlocking(s, blocking); }
int sockConnect(Socket s, const SockAddr& addr) { return calls().sockConnect(s, addr); }
int sockWaitConnect(Socket s, int ms, WaitSeen* seen) {
    return calls().sockWaitConnect(s, ms, seen);
}
int sockPendingError(Socket s, int* err) { return calls().sockPendingError(s, err); }
int sockSend(Socket s, const void* data, int len) { return calls().sockSend(s, data, len); }
int sockRecv(Socket s, void* data, int len) { return calls().sockRecv(s, data, len); }
int sockRecvWithin(Socket s, void* data, int len, int ms) {
    return calls().sockRecvWithin(s, data, len, ms);
}
int lastSocketError() { return calls().lastSocketError(); }
bool isTimeoutError(int err) { return calls().isTimeoutError(err); }
bool isInProgressError(int err) { return calls().isInProgressError(err); }
Socket sockListen(const SockAddr& addr, int backlog) { return calls().sockListen(addr, backlog); }
bool sockLocalAddr(Socket s, SockAddr* out) { return calls().sockLocalAddr(s, out); }
Socket sockAccept(Socket listener, int ms) { return calls().sockAccept(listener, ms); }

}  // namespace plat
