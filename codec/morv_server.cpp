/*
 * Keeps the server's end of one session: feedHello checks the opening frame, keyAnswer makes the
 * session key and restarts the numbering, and feedRequest and answer then work under that key. The
 * feed methods judge the bytes buffered so far and set *used when they take a frame, leaving the
 * caller to drop those bytes. feedRequest stores the number that answer puts on its frame, so an
 * answer must be sealed before the next request is taken.
 */
#include "morv_server.h"

#include <cstring>
#include <utility>

namespace morv {

ServerSession::ServerSession(std::string initialAnswerKey)
    : initialKey_(std::move(initialAnswerKey)) {
    cryptoInit();
}

Feed ServerSession::feedHello(const std::uint8_t* buf, std::size_t len, std::size_t* used) {
    if (len < kHeaderSize) return Feed::NeedMore;
    Header h;
    // The hello is the header alone; a client sends nothing else before
    // the key-exchange answer, so exactly 24 bytes must be there.
    if (inspectFrame(buf, kHeaderSize, 1u << kHello, 0, &h) != 0 || h.requestNo != 0) {
        return Feed::Bad;
    }
    for (std::size_t i = 12; i < kHeaderSize; ++i) {
        if (buf[i] != 0) return Feed::Bad;
    }
    *used = kHeaderSize;
    return Feed::Frame;
}

std::vector<std::uint8_t> ServerSession::keyAnswer() {
    sessionKey_ = makeSessionKeyText();
    deriveSessionKey(sessionKey_.data(), sessKey_);
    requestNo_ = 0;
    std::uint8_t initKey[kKeySize];
    // decodeKeyAnswer hashes at most 32 characters of its key text, so both sides reach the same
    // key for an initial key up to that length.
    deriveInitKey(initialKey_.data(), initialKey_.size(), initKey);
    std::vector<std::uint8_t> out(kHeaderSize + kSessionKeyChars + kTagSize);
    int n = sealFrame(kKeyAnswer, 0, initKey, sessionKey_.data(), kSessionKeyChars, out.data(),
                      out.size(), kSessionKeyChars);
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
}

Feed ServerSession::feedRequest(const std::uint8_t* buf, std::size_t len, std::size_t* used,
                                std::string* text) {
    if (sessionKey_.empty()) return Feed::Bad;
    if (len < kHeaderSize) return Feed::NeedMore;
    // Judge one frame at the front: its length comes from the header.
    std::uint32_t bodyLen = (static_cast<std::uint32_t>(buf[8]) << 24) |
                            (static_cast<std::uint32_t>(buf[9]) << 16) |
                            (static_cast<std::uint32_t>(buf[10]) << 8) | buf[11];
    if (bodyLen > kMaxRequestBody) return Feed::Bad;
    std::size_t total = kHeaderSize + bodyLen + kTagSize;
    Header h;
    // inspectFrame refuses bytes beyond one frame, so at most total are shown to it. With a
    // 10-byte body, total is 50; of 80 buffered bytes, 30 stay for the next call.
    int r = inspectFrame(buf, len < total ? len : total, 1u << kRequest, kMaxRequestBody, &h);
    if (r == kNeedBody || r == kNeedHeader) return Feed::NeedMore;
    if (r != 0 || h.requestNo != requestNo_ + 1) return Feed::Bad;
    std::uint8_t plain[kMaxRequestBody];
    if (openSealed(buf, h, sessKey_, plain) != 0) return Feed::Bad;
    text->assign(reinterpret_cast<const char*>(plain), h.bodyLen);
    // Counted after the tag verifies, so a refused frame leaves the same number expected.
    requestNo_ = h.requestNo;
    *used = total;
    return Feed::Frame;
}

std::vector<std::uint8_t> ServerSession::answer(const std::string& text) {
    std::vector<std::uint8_t> out(kHeaderSize + text.size() + kTagSize);
    int n = sealFrame(kAnswer, requestNo_, sessKey_, text.data(), text.size(), out.data(),
                      out.size(), text.size());
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
}

}  // namespace morv
