// A plain client of the framed protocol for tests that talk to a portal or
// gateway without the library's stream: the codec's client entry points
// (MORV_Encode / MORV_Decode) over the platform's sockets. Every receive is
// bounded by the socket time-out given to connect.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "morv_encode.h"
#include "platform/platform.h"

namespace testsupport {

// The initial key of this build.
const char* defaultAnswerKey();

// "a.b.c.d:port" or an IPv6 literal with its port after the last colon
// ("::1:900", "[::1]:900").
bool parseHostPort(const std::string& text, plat::SockAddr* out);

class FrameClient {
public:
    FrameClient();
    ~FrameClient();
    FrameClient(const FrameClient&) = delete;
    FrameClient& operator=(const FrameClient&) = delete;

    // Blocking connect; afterwards every send and receive gives up after
    // `timeoutMs`. False with lastError() set when it fails.
    bool connect(const plat::SockAddr& addr, int timeoutMs = 3000);
    bool connect(const std::string& hostPort, int timeoutMs = 3000);
    void close();
    plat::Socket socket() const { return sock_; }
    int lastError() const { return lastError_; }

    // What one frame's worth of receiving gave.
    struct Reply {
        int decode = -1;        // MORV_Decode's last result
        bool complete = false;  // the decoder accepted a whole frame
        bool closed = false;    // the peer closed before that
        bool failed = false;    // a receive failed (time-out included)
        bool timedOut = false;
        std::string text;                // the decoded text
        std::string bytes;               // every byte received for it
        std::vector<int> pieces;         // the size of each receive
        std::vector<long long> pieceMs;  // when each receive returned, ms after the last send began
    };

    bool sendRaw(const void* data, std::size_t len);
    bool sendHello();
    // Receives until the decoder accepts or rejects the bytes, or the peer
    // closes, or a receive fails.
    Reply receive();
    // Hello, key-exchange answer decoded with `key`: true when the session
    // key is established.
    bool keyExchange(const char* key = defaultAnswerKey(), Reply* reply = nullptr);
    // One request frame (the next request number) and its answer.
    Reply request(const std::string& text);
    // The request frame that request() would send as number `requestNo`,
    // without sending it or counting it (for tests of out-of-order frames).
    std::string encode(const std::string& text, std::int32_t requestNo) const;
    // Raw bytes until `want` arrived, the peer closed or a receive failed.
    std::string receiveRaw(std::size_t want, bool* closed = nullptr);

private:
    plat::Socket sock_ = plat::kInvalidSocket;
    int lastError_ = 0;
    std::int32_t codecState_ = MORV_STATE_INITIAL;
    std::int32_t requestNo_ = 0;
    char answerKey_[33] = {};
    char requestKey_[33] = {};
    std::chrono::steady_clock::time_point lastSend_ = std::chrono::steady_clock::now();
};

}  // namespace testsupport
