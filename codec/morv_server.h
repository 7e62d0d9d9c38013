// The server's half of the encoding library, for the lab and for tests:
// answers the key-exchange hello with a fresh session key, accepts requests
// numbered 1, 2, 3, ... in order, and seals answers with the number of the
// request they answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame.h"

namespace morv {

enum class Feed {
    NeedMore,  // not one whole frame yet
    Frame,     // one frame taken: *used bytes consumed
    Bad,       // not a valid frame here: the connection should be closed
};

class ServerSession {
public:
    explicit ServerSession(std::string initialAnswerKey);

    // Expects the 24-byte hello at the start of buf[0..len).
    Feed feedHello(const std::uint8_t* buf, std::size_t len, std::size_t* used);
    // The key-exchange answer: a kind-2 frame sealing a fresh session key
    // under the initial key. Valid after a hello.
    std::vector<std::uint8_t> keyAnswer();
    // Expects one request frame with the next request number at the start
    // of buf[0..len); *text receives the decoded request.
    Feed feedRequest(const std::uint8_t* buf, std::size_t len, std::size_t* used,
                     std::string* text);
    // A kind-4 frame answering the last request. No size limit is applied
    // here, so a test peer can send an answer too long for the client.
    std::vector<std::uint8_t> answer(const std::string& text);

    std::uint32_t lastRequestNo() const { return requestNo_; }
    const std::string& sessionKeyText() const { return sessionKey_; }

private:
    std::string initialKey_;
    std::string sessionKey_;
    std::uint8_t sessKey_[kKeySize] = {};
    std::uint32_t requestNo_ = 0;
};

}  // namespace morv
