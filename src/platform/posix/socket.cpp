// Sockets on POSIX (BSD sockets).
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include "platform/os_socket_calls.h"
#include "platform/platform.h"
#include "platform/socket_address.h"

namespace plat {

std::uint32_t ipv4FromText(const char* text) {
    if (text == nullptr) return 0xFFFFFFFFu;
    in_addr a{};
    // inet_aton accepts the same short and hexadecimal forms as inet_addr.
    if (inet_aton(text, &a) == 0) return 0xFFFFFFFFu;
    return a.s_addr;
}

int ipv6FromText(InetPtonFn routine, const char* text, std::uint8_t out[16]) {
    if (text == nullptr) return 0;
    if (routine != nullptr) return routine(AF_INET6, text, out);
    return inet_pton(AF_INET6, text, out);
}

void* lookupSocketRoutine(const char* name) {
    if (std::strcmp(name, "inet_pton") == 0) return reinterpret_cast<void*>(&inet_pton);
    if (std::strcmp(name, "inet_ntop") == 0) return reinterpret_cast<void*>(&inet_ntop);
    return nullptr;
}

int familyV6Value() { return AF_INET6; }

int invalidAddressError() { return EINVAL; }

// ---- the operating system's socket calls (os_socket_calls.h) -----------------

namespace {

int fd(Socket s) { return static_cast<int>(s); }

Socket openStream(Family family, int flags) {
    int s = ::socket(family == Family::V6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags,
                     IPPROTO_TCP);
    if (s < 0) return kInvalidSocket;
#ifdef SO_NOSIGPIPE
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof(one));
#endif
    return s;
}

}  // namespace

int osNetStartup() { return 0; }
void osNetCleanup() {}

Socket osOpen(Family family) { return openStream(family, 0); }

Socket osOpenForConnect(Family family, bool* blocking) {
    // Non-blocking from birth: the bounded connect needs no switch first.
    *blocking = false;
    return openStream(family, SOCK_NONBLOCK);
}

void osClose(Socket s) {
    if (s != kInvalidSocket) ::close(fd(s));
}

int osSetTimeouts(Socket s, int ms) {
    if (ms < 0) ms = 0;
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    int a = setsockopt(fd(s), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    int b = setsockopt(fd(s), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    return (a == 0 && b == 0) ? 0 : -1;
}

int osSetBlocking(Socket s, bool blocking) {
    // FIONBIO, as ioctlsocket on Windows: one system call, where reading and
    // writing the file status flags takes two.
    int on = blocking ? 0 : 1;
    return ioctl(fd(s), FIONBIO, &on) < 0 ? -1 : 0;
}

int osConnect(Socket s, const SockAddr& addr) {
    sockaddr_storage ss;
    const auto len = static_cast<socklen_t>(native_address::toNative(addr, &ss));
    int r;
    do {
        r = ::connect(fd(s), reinterpret_cast<sockaddr*>(&ss), len);
    } while (r < 0 && errno == EINTR);
    return r == 0 ? 0 : -1;
}

int osWaitConnect(Socket s, int ms, WaitSeen* seen) {
    pollfd p{};
    p.fd = fd(s);
    p.events = POLLIN | POLLOUT;
    int r;
    do {
        r = ::poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    // select's sets: a failed connect (POLLERR, POLLHUP) is readable and
    // writable, so SO_ERROR decides it, as it does a peer that spoke or
    // closed first.
    if (seen != nullptr) {
        *seen = WaitSeen{};
        if (r > 0) {
            seen->readable = (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
            seen->writable = (p.revents & (POLLOUT | POLLERR)) != 0;
        }
    }
    return r;
}

int osPendingError(Socket s, int* err) {
    int e = 0;
    socklen_t len = sizeof(e);
    if (getsockopt(fd(s), SOL_SOCKET, SO_ERROR, &e, &len) != 0) return -1;
    *err = e;
    return 0;
}

int osSend(Socket s, const void* data, int len) {
    const char* p = static_cast<const char*>(data);
    int sent = 0;
    while (sent < len) {
        ssize_t r = ::send(fd(s), p + sent, static_cast<size_t>(len - sent), MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        sent += static_cast<int>(r);
    }
    return sent;
}

int osRecv(Socket s, void* data, int len) {
    ssize_t r;
    do {
        r = ::recv(fd(s), data, static_cast<size_t>(len), 0);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? -1 : static_cast<int>(r);
}

int osRecvWithin(Socket s, void* data, int len, int ms) {
    pollfd p{};
    p.fd = fd(s);
    p.events = POLLIN;
    int r;
    do {
        r = ::poll(&p, 1, ms < 1 ? 1 : ms);
    } while (r < 0 && errno == EINTR);
    if (r == 0) {
        errno = EAGAIN;  // what an expired SO_RCVTIMEO reports
        return -1;
    }
    if (r < 0) return -1;
    // Readable, closed or in error: the receive returns at once.
    return osRecv(s, data, len);
}

int osLastSocketError() { return errno; }

bool osIsTimeoutError(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == ETIMEDOUT; }

bool osIsInProgressError(int err) { return err == EINPROGRESS || err == EALREADY; }

Socket osListen(const SockAddr& addr, int backlog) {
    Socket s = osOpen(addr.family);
    if (s == kInvalidSocket) return s;
    sockaddr_storage ss;
    const auto len = static_cast<socklen_t>(native_address::toNative(addr, &ss));
    if (::bind(fd(s), reinterpret_cast<sockaddr*>(&ss), len) != 0 ||
        ::listen(fd(s), backlog) != 0 || osSetBlocking(s, false) != 0) {
        osClose(s);
        return kInvalidSocket;
    }
    return s;
}

bool osLocalAddr(Socket s, SockAddr* out) {
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    if (getsockname(fd(s), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return false;
    *out = native_address::fromNative(ss);
    return true;
}

Socket osAccept(Socket listener, int ms) {
    pollfd p{};
    p.fd = fd(listener);
    p.events = POLLIN;
    int r;
    do {
        r = ::poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return kInvalidSocket;
    // The listener is non-blocking (see osListen): a connection that went
    // away between the poll and here makes accept fail instead of waiting
    // for the next one without a bound. The accepted socket blocks.
    int c = ::accept4(fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
    return c < 0 ? kInvalidSocket : c;
}

}  // namespace plat
