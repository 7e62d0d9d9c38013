// The baseline of every network figure: a plain client of the framed
// protocol (blocking sockets and the codec's four entry points: nonces from
// the system's random source, one kept cipher handle), and the plain file
// and log I/O of the library's contract.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bench_support.h"
#include "morv_encode.h"

namespace bench {

bool PlainClient::open(std::uint16_t port, int timeoutMs) {
    close();
    // The contract's connect is bounded: a socket born non-blocking, the
    // connect, a wait, back to blocking (SO_ERROR only when the wait saw
    // an error), as the library does it.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (contractIo_ ? SOCK_NONBLOCK : 0),
                   IPPROTO_TCP);
    if (fd_ < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    if (contractIo_) {
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        int err = 0;
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            pollfd p{fd_, POLLOUT, 0};
            socklen_t len = sizeof(err);
            if (::poll(&p, 1, timeoutMs) <= 0) {
                err = -1;
            } else if (p.revents != POLLOUT &&
                       getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
                err = -1;
            }
        }
        int off = 0;
        ioctl(fd_, FIONBIO, &off);
        if (err != 0) {
            close();
            return false;
        }
    } else {
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            close();
            return false;
        }
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    }

    codecState_ = MORV_STATE_INITIAL;
    requestNo_ = 0;
    std::memset(requestKey_, 0, sizeof(requestKey_));
    int n = MORV_Encode(codecState_, requestNo_, MORV_KIND_HELLO, requestKey_, frame_, "");
    if (n <= 0 || ::send(fd_, frame_, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return false;
    ssize_t r = ::recv(fd_, acc_, sizeof(acc_), 0);
    if (r <= 0) return false;
    std::memset(answerKey_, 0, sizeof(answerKey_));
    std::strncpy(answerKey_, ZMQURO_INITIAL_ANSWER_KEY, sizeof(answerKey_) - 1);
    char work[16] = {};
    char out[64];
    std::int32_t len = static_cast<std::int32_t>(r);
    if (MORV_Decode(&codecState_, &requestNo_, work, answerKey_, out, acc_, &len) < 0) return false;
    std::memcpy(requestKey_, answerKey_, sizeof(requestKey_));
    return codecState_ == MORV_STATE_SESSION;
}

bool PlainClient::request(const char* text, char* answer) {
    ++requestNo_;
    int n = MORV_Encode(codecState_, requestNo_, MORV_KIND_REQUEST, requestKey_, frame_, text);
    if (n <= 0 || ::send(fd_, frame_, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return false;
    std::int32_t got = 0;
    for (;;) {
        ssize_t r = ::recv(fd_, acc_ + got, sizeof(acc_) - 1 - static_cast<size_t>(got), 0);
        if (r <= 0) return false;
        got += static_cast<std::int32_t>(r);
        char work[16] = {};
        std::int32_t len = got;
        std::int32_t d =
            MORV_Decode(&codecState_, &requestNo_, work, answerKey_, answer, acc_, &len);
        if (d == MORV_DECODE_NEED_HEADER || d == MORV_DECODE_NEED_BODY) {
            if (got >= static_cast<std::int32_t>(sizeof(acc_)) - 1) return false;
            continue;
        }
        return d >= 0;
    }
}

void PlainClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Opened without waiting (a FIFO would block a plain open) and used only
// when it is a regular file: the one fstat the contract's "regular files
// only" costs at the least.
static int openRegularFile(const char* name, int flags, off_t* size = nullptr) {
    const int fd = ::open(name, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    if (fd >= 0 && size != nullptr) *size = st.st_size;
    return fd;
}

// The centre-code file read as the contract asks at least: one open, the
// fstat, one read, one close (no stdio buffer).
bool readCodeFile(const char* custNo, char* code, int size) {
    const int fd = openRegularFile(custNo, O_RDONLY);
    if (fd < 0) return false;
    const ssize_t n = ::read(fd, code, static_cast<size_t>(size));
    ::close(fd);
    return n > 0;
}

bool writeCodeFile(const char* custNo, const char* code) {
    // Created empty by the open, or emptied: a new customer's file needs no
    // truncation.
    off_t size = 0;
    const int fd = openRegularFile(custNo, O_WRONLY | O_CREAT, &size);
    if (fd < 0) return false;
    bool ok = size == 0 || ::ftruncate(fd, 0) == 0;
    const size_t len = std::strlen(code);
    ok = ok && ::write(fd, code, len) == static_cast<ssize_t>(len);
    return ::close(fd) == 0 && ok;
}

LineSink::LineSink(const char* path) {
    fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

LineSink::~LineSink() {
    if (fd_ >= 0) ::close(fd_);
}

void LineSink::write(int lines, int bytes) const {
    // Lines of the library's average length, time and thread prefix and line
    // feed included.
    char line[1100];
    const int len = lines > 0 ? std::min(static_cast<int>(sizeof(line)), bytes / lines) : 0;
    std::memset(line, 'x', sizeof(line));
    if (len > 0) line[len - 1] = '\n';
    for (int i = 0; i < lines && len > 0; ++i) {
        if (::write(fd_, line, static_cast<size_t>(len)) < 0) return;
    }
}

std::string switchRequest(const char* custNo, std::uint16_t portalPort, int switchType,
                          const char* centre, char producer, int ipType) {
    return fmt("R|9000|%s|127.0.0.1:%u|0|%d|%s|%c||%d|", custNo, portalPort, switchType, centre,
               producer, ipType);
}

std::string loginRequest(const char* custNo) {
    return fmt("R|5001||5001||P_zmquro|%s||127.0.0.1|||2|||", custNo);
}

std::string centerCodeQuery(const char* custNo) {
    return fmt("R|||5129||P_zmquro|%s||1||", custNo);
}

}  // namespace bench
