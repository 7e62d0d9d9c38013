#include "support/frame_client.h"

#include <chrono>
#include <cstring>

#include "morv_encode.h"
#include "support/clock.h"

#ifndef ZMQURO_INITIAL_ANSWER_KEY
#define ZMQURO_INITIAL_ANSWER_KEY "GLOWMIRDGLOWMIRDGLOWMIRD"
#endif

namespace testsupport {

namespace {

// A peer may send more than one frame's worth; the client never keeps more.
constexpr std::size_t kMaxReceived = 16384;

}  // namespace

const char* defaultAnswerKey() { return ZMQURO_INITIAL_ANSWER_KEY; }

bool parseHostPort(const std::string& text, plat::SockAddr* out) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 >= text.size() || text.size() - colon > 6) {
        return false;
    }
    std::string port = text.substr(colon + 1);
    if (port.find_first_not_of("0123456789") != std::string::npos) return false;
    long p = std::strtol(port.c_str(), nullptr, 10);
    if (p > 65535) return false;
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    *out = plat::SockAddr{};
    out->port = static_cast<std::uint16_t>(p);
    // A colon still left in the host can only belong to an IPv6 literal, since the port was cut
    // off at the last one.
    if (host.find(':') != std::string::npos) {
        out->family = plat::Family::V6;
        auto pton = reinterpret_cast<plat::InetPtonFn>(plat::lookupSocketRoutine("inet_pton"));
        return plat::ipv6FromText(pton, host.c_str(), out->bytes) == 1;
    }
    std::uint32_t a = plat::ipv4FromText(host.c_str());
    if (a == 0xFFFFFFFFu) return false;
    std::memcpy(out->bytes, &a, 4);  // already in network order
    return true;
}

FrameClient::FrameClient() { plat::netStartup(); }

FrameClient::~FrameClient() {
    close();
    plat::netCleanup();
}

bool FrameClient::connect(const plat::SockAddr& addr, int timeoutMs) {
    close();
    sock_ = plat::sockOpen(addr.family);
    if (sock_ == plat::kInvalidSocket) {
        lastError_ = plat::lastSocketError();
        return false;
    }
    // A non-blocking connect bounded by the time-out, so that a listener
    // that never accepts cannot hang the test.
    plat::sockSetBlocking(sock_, false);
    int err = 0;
    if (plat::sockConnect(sock_, addr) != 0) {
        err = plat::lastSocketError();
        if (plat::isInProgressError(err)) {
            int r = plat::sockWaitConnect(sock_, timeoutMs);
            // A wait of 0 ran out of time and is stored as -1. A positive one says only that the
            // attempt ended, so the pending error decides: 0 replaces the in-progress code in err
            // and means connected.
            if (r <= 0) {
                err = r == 0 ? -1 : plat::lastSocketError();
            } else if (plat::sockPendingError(sock_, &err) != 0) {
                err = plat::lastSocketError();
            }
        }
    }
    if (err != 0) {
        lastError_ = err;
        close();
        return false;
    }
    plat::sockSetBlocking(sock_, true);
    plat::sockSetTimeouts(sock_, timeoutMs);
    // A new connection starts a new conversation, so nothing from an earlier session may carry
    // over.
    codecState_ = MORV_STATE_INITIAL;
    requestNo_ = 0;
    std::memset(answerKey_, 0, sizeof(answerKey_));
    std::memset(requestKey_, 0, sizeof(requestKey_));
    return true;
}

bool FrameClient::connect(const std::string& hostPort, int timeoutMs) {
    plat::SockAddr a;
    if (!parseHostPort(hostPort, &a)) {
        // -2 marks unparsable text, as distinct from -1 for a time-out. An earlier connection
        // stays open in this case.
        lastError_ = -2;
        return false;
    }
    return connect(a, timeoutMs);
}

void FrameClient::close() {
    if (sock_ != plat::kInvalidSocket) plat::sockClose(sock_);
    sock_ = plat::kInvalidSocket;
}

bool FrameClient::sendRaw(const void* data, std::size_t len) {
    // Taken before the send, so the times in pieceMs include the send itself.
    lastSend_ = std::chrono::steady_clock::now();
    return sock_ != plat::kInvalidSocket &&
           plat::sockSend(sock_, data, static_cast<int>(len)) == static_cast<int>(len);
}

bool FrameClient::sendHello() {
    char frame[1024] = {};
    int n = MORV_Encode(codecState_, requestNo_, MORV_KIND_HELLO, requestKey_, frame, "");
    return n > 0 && sendRaw(frame, static_cast<std::size_t>(n));
}

FrameClient::Reply FrameClient::receive() {
    Reply r;
    if (sock_ == plat::kInvalidSocket) {
        r.failed = true;
        return r;
    }
    char chunk[8000];
    while (r.bytes.size() < kMaxReceived) {
        int n = plat::sockRecv(sock_, chunk, static_cast<int>(sizeof(chunk)));
        if (n < 0) {
            lastError_ = plat::lastSocketError();
            r.failed = true;
            r.timedOut = plat::isTimeoutError(lastError_);
            return r;
        }
        if (n == 0) {
            r.closed = true;
            return r;
        }
        r.pieces.push_back(n);
        r.pieceMs.push_back(msSince(lastSend_));
        r.bytes.append(chunk, static_cast<std::size_t>(n));
        char out[2048] = {};
        char work[16] = {};
        std::int32_t len = static_cast<std::int32_t>(r.bytes.size());
        r.decode =
            MORV_Decode(&codecState_, &requestNo_, work, answerKey_, out, r.bytes.data(), &len);
        if (r.decode == MORV_DECODE_NEED_HEADER || r.decode == MORV_DECODE_NEED_BODY) continue;
        if (r.decode >= 0) {
            r.complete = true;
            r.text = out;
        }
        return r;
    }
    return r;
}

bool FrameClient::keyExchange(const char* key, Reply* reply) {
    if (!sendHello()) return false;
    std::memset(answerKey_, 0, sizeof(answerKey_));
    // The memset and the size less one keep the key terminated; anything past 32 characters is
    // cut.
    std::strncpy(answerKey_, key, sizeof(answerKey_) - 1);
    Reply r = receive();
    bool ok = r.complete && codecState_ == MORV_STATE_SESSION;
    // Copied only after receive(), which hands answerKey_ to the decoder, so requests use that
    // buffer as decoding left it. On failure requestKey_ stays as it was.
    if (ok) std::memcpy(requestKey_, answerKey_, sizeof(requestKey_));
    if (reply) *reply = r;
    return ok;
}

FrameClient::Reply FrameClient::request(const std::string& text) {
    // Counted before encoding, so a request that fails to encode or send still uses up its number.
    ++requestNo_;
    char frame[1024] = {};
    int n =
        MORV_Encode(codecState_, requestNo_, MORV_KIND_REQUEST, requestKey_, frame, text.c_str());
    if (n <= 0 || !sendRaw(frame, static_cast<std::size_t>(n))) {
        Reply r;
        r.failed = true;
        return r;
    }
    return receive();
}

std::string FrameClient::encode(const std::string& text, std::int32_t requestNo) const {
    char frame[1024] = {};
    int n =
        MORV_Encode(codecState_, requestNo, MORV_KIND_REQUEST, requestKey_, frame, text.c_str());
    return n > 0 ? std::string(frame, static_cast<std::size_t>(n)) : std::string();
}

std::string FrameClient::receiveRaw(std::size_t want, bool* closed) {
    std::string bytes;
    if (closed) *closed = false;
    char chunk[4096];
    // Bytes here bypass the decoder and leave the codec state alone. The result can exceed want,
    // as a whole chunk is kept: asking for 10 may return 50.
    while (sock_ != plat::kInvalidSocket && bytes.size() < want && bytes.size() < kMaxReceived) {
        int n = plat::sockRecv(sock_, chunk, static_cast<int>(sizeof(chunk)));
        if (n <= 0) {
            if (n == 0 && closed) *closed = true;
            if (n < 0) lastError_ = plat::lastSocketError();
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace testsupport
