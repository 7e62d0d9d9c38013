// Sockets on Windows (Winsock 2).
// winsock2.h must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstring>

#include "platform/os_socket_calls.h"
#include "platform/platform.h"
#include "platform/socket_address.h"

namespace plat {

namespace {

SOCKET native(Socket s) { return static_cast<SOCKET>(s); }

}  // namespace

std::uint32_t ipv4FromText(const char* text) {
    if (text == nullptr) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(inet_addr(text));
}

int ipv6FromText(InetPtonFn routine, const char* text, std::uint8_t out[16]) {
    // inet_pton is not imported with the other socket routines: older
    // Windows versions lack it, so it is only ever called through the
    // pointer looked up at run time.
    if (routine == nullptr || text == nullptr) return 0;
    return routine(AF_INET6, text, out);
}

void* lookupSocketRoutine(const char* name) {
    // By its full path in the system folder: a plain name would let the
    // loader's search reach other folders.
    char path[MAX_PATH + 16];
    const UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    std::memcpy(path + n, "\\ws2_32.dll", sizeof("\\ws2_32.dll"));
    HMODULE m = LoadLibraryA(path);
    if (m == nullptr) return nullptr;
    // ws2_32.dll provides the library's other socket routines, so it stays
    // loaded for the life of the process; the extra reference is harmless.
    return reinterpret_cast<void*>(GetProcAddress(m, name));
}

int familyV6Value() { return AF_INET6; }

int invalidAddressError() { return WSAEINVAL; }

// ---- the operating system's socket calls (os_socket_calls.h) -----------------

int osNetStartup() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
}

void osNetCleanup() { WSACleanup(); }

Socket osOpen(Family family) {
    SOCKET s = ::socket(family == Family::V6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return kInvalidSocket;
    // Keep the handle out of child processes the caller may start.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return static_cast<Socket>(s);
}

Socket osOpenForConnect(Family family, bool* blocking) {
    // Windows makes every socket blocking; a non-blocking one would take an
    // ioctlsocket call of its own here, as it does before the connect.
    *blocking = true;
    return osOpen(family);
}

void osClose(Socket s) {
    if (s != kInvalidSocket) closesocket(native(s));
}

int osSetTimeouts(Socket s, int ms) {
    DWORD v = ms < 0 ? 0 : static_cast<DWORD>(ms);
    int a = setsockopt(native(s), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&v),
                       sizeof(v));
    int b = setsockopt(native(s), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&v),
                       sizeof(v));
    return (a == 0 && b == 0) ? 0 : -1;
}

int osSetBlocking(Socket s, bool blocking) {
    u_long mode = blocking ? 0 : 1;
    return ioctlsocket(native(s), FIONBIO, &mode);
}

int osConnect(Socket s, const SockAddr& addr) {
    sockaddr_storage ss;
    const int len = native_address::toNative(addr, &ss);
    return ::connect(native(s), reinterpret_cast<sockaddr*>(&ss), len) == 0 ? 0 : -1;
}

int osWaitConnect(Socket s, int ms, WaitSeen* seen) {
    fd_set rd, wr, ex;
    FD_ZERO(&rd);
    FD_ZERO(&wr);
    FD_ZERO(&ex);
    FD_SET(native(s), &rd);
    FD_SET(native(s), &wr);
    FD_SET(native(s), &ex);
    timeval tv{};
    if (ms < 0) ms = 0;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    const int r = ::select(0, &rd, &wr, &ex, &tv);
    // Connected: in the write set (and the read set once the peer spoke or
    // closed); refused: in the exception set.
    if (seen != nullptr) {
        *seen = WaitSeen{};
        if (r > 0) {
            seen->readable = FD_ISSET(native(s), &rd) != 0;
            seen->writable = FD_ISSET(native(s), &wr) != 0;
            seen->failed = FD_ISSET(native(s), &ex) != 0;
        }
    }
    return r;
}

int osPendingError(Socket s, int* err) {
    int e = 0;
    int len = sizeof(e);
    if (getsockopt(native(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&e), &len) != 0) {
        return -1;
    }
    *err = e;
    return 0;
}

int osSend(Socket s, const void* data, int len) {
    const char* p = static_cast<const char*>(data);
    int sent = 0;
    while (sent < len) {
        int r = ::send(native(s), p + sent, len - sent, 0);
        if (r == SOCKET_ERROR) return -1;
        sent += r;
    }
    return sent;
}

int osRecv(Socket s, void* data, int len) {
    int r = ::recv(native(s), static_cast<char*>(data), len, 0);
    return r == SOCKET_ERROR ? -1 : r;
}

int osRecvWithin(Socket s, void* data, int len, int ms) {
    fd_set rd;
    FD_ZERO(&rd);
    FD_SET(native(s), &rd);
    if (ms < 1) ms = 1;
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    const int r = ::select(0, &rd, nullptr, nullptr, &tv);
    if (r == 0) {
        WSASetLastError(WSAETIMEDOUT);  // what an expired SO_RCVTIMEO reports
        return -1;
    }
    if (r == SOCKET_ERROR) return -1;
    // Readable, closed or reset: the receive returns at once.
    return osRecv(s, data, len);
}

int osLastSocketError() { return WSAGetLastError(); }

bool osIsTimeoutError(int err) { return err == WSAETIMEDOUT || err == WSAEWOULDBLOCK; }

bool osIsInProgressError(int err) { return err == WSAEWOULDBLOCK || err == WSAEINPROGRESS; }

Socket osListen(const SockAddr& addr, int backlog) {
    Socket s = osOpen(addr.family);
    if (s == kInvalidSocket) return s;
    // Without this a second listener could share the port on Windows.
    BOOL excl = TRUE;
    setsockopt(native(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&excl),
               sizeof(excl));
    sockaddr_storage ss;
    const int len = native_address::toNative(addr, &ss);
    if (::bind(native(s), reinterpret_cast<sockaddr*>(&ss), len) != 0 ||
        ::listen(native(s), backlog) != 0 || osSetBlocking(s, false) != 0) {
        osClose(s);
        return kInvalidSocket;
    }
    return s;
}

bool osLocalAddr(Socket s, SockAddr* out) {
    sockaddr_storage ss{};
    int len = sizeof(ss);
    if (getsockname(native(s), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return false;
    *out = native_address::fromNative(ss);
    return true;
}

Socket osAccept(Socket listener, int ms) {
    fd_set rd;
    FD_ZERO(&rd);
    FD_SET(native(listener), &rd);
    timeval tv{};
    if (ms < 0) ms = 0;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    if (::select(0, &rd, nullptr, nullptr, &tv) <= 0) return kInvalidSocket;
    // The listener is non-blocking (see osListen): a connection that went
    // away between the select and here makes accept fail instead of waiting
    // for the next one without a bound. The accepted socket inherits the
    // mode, so it is made blocking again.
    SOCKET c = ::accept(native(listener), nullptr, nullptr);
    if (c == INVALID_SOCKET) return kInvalidSocket;
    SetHandleInformation(reinterpret_cast<HANDLE>(c), HANDLE_FLAG_INHERIT, 0);
    osSetBlocking(static_cast<Socket>(c), true);
    return static_cast<Socket>(c);
}

}  // namespace plat
