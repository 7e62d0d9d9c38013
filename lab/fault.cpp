/*
 * Turns a fault description into the bytes and timings a peer sends, without touching a socket or
 * keeping state. The caller seals in between: it takes the key or the padded text from here,
 * builds the frame, and passes it back to be spoiled, shortened and cut into a delivery.
 */
#include "lab/fault.h"

#include "frame.h"

namespace qurolab {

namespace {

// An oversize answer frame: above the 2047 bytes a client accepts.
constexpr std::size_t kOversizeFrame = 2100;
constexpr std::size_t kGarbageBytes = 64;

const char kWrongKey[] = "QUROLABWRONGKEYQUROLABWK";

// Works in place and leaves Normal, Oversize and Replay frames alone: padding happens before
// sealing, replay in answerDelivery().
void spoil(std::vector<std::uint8_t>* frame, Fault::Frame how) {
    if (how == Fault::Frame::Garbage) {
        static const char pattern[] = "quro-lab garbage ";
        frame->assign(kGarbageBytes, 0);
        for (std::size_t i = 0; i < kGarbageBytes; ++i) {
            (*frame)[i] = static_cast<std::uint8_t>(pattern[i % (sizeof(pattern) - 1)]);
        }
    } else if (how == Fault::Frame::Tamper && frame->size() > morv::kHeaderSize) {
        // The first byte after the header: ciphertext, or the tag when the
        // text is empty. Either way the tag no longer verifies.
        (*frame)[morv::kHeaderSize] ^= 0x01;
    }
}

}  // namespace

std::string sealingKey(const Fault& f, const std::string& listenerKey) {
    if (!f.wrongKey) return listenerKey;
    std::string k = kWrongKey;
    // Keeps the key wrong even for a listener configured with this very one.
    if (k == listenerKey) k[0] = 'X';
    return k;
}

Delivery keyAnswerDelivery(const Fault& f, std::vector<std::uint8_t> frame) {
    spoil(&frame, f.keyFrame);
    Delivery d;
    d.pieces = cutFrame(frame, f.splitKey ? f.splitPieces : 1);
    d.pauseMs = f.splitKey ? f.splitPauseMs : 0;
    d.delayMs = f.delayKeyMs;
    d.closeAfter = f.close == Fault::Close::AfterKey;
    return d;
}

Fault faultForRequest(const Fault& f, int n) {
    // With onRequest 2, request 1 gets a default Fault and request 2 the whole of f.
    return f.onRequest == 0 || f.onRequest == n ? f : Fault();
}

std::string answerBody(const Fault& f, const std::string& text) {
    std::string body = text;
    if (f.answerFrame == Fault::Frame::Oversize) {
        const std::size_t overhead = morv::kHeaderSize + morv::kTagSize;
        // Pads so that header, text and tag total 2100 bytes. The test also keeps the unsigned
        // subtraction from wrapping on longer texts.
        if (body.size() + overhead < kOversizeFrame) {
            body.append(kOversizeFrame - overhead - body.size(), 'x');
        }
    }
    return body;
}

Delivery answerDelivery(const Fault& f, std::vector<std::uint8_t> frame,
                        const std::vector<std::uint8_t>& previous) {
    if (f.answerFrame == Fault::Frame::Replay && !previous.empty()) frame = previous;
    spoil(&frame, f.answerFrame);
    Delivery d;
    if (f.close == Fault::Close::MidAnswer) {
        // Half, rounded down but at least one byte: 101 becomes 50. Done before cutting, so the
        // split applies to the shortened frame.
        frame.resize(frame.size() / 2 > 0 ? frame.size() / 2 : 1);
        d.closeAfter = true;
    }
    d.pieces = cutFrame(frame, f.splitPieces);
    d.pauseMs = f.splitPauseMs;
    d.delayMs = f.delayAnswerMs;
    return d;
}

std::vector<std::vector<std::uint8_t>> cutFrame(const std::vector<std::uint8_t>& frame, int n) {
    std::vector<std::vector<std::uint8_t>> pieces;
    std::size_t count = n < 1 ? 1 : static_cast<std::size_t>(n);
    if (count > frame.size()) count = frame.size() == 0 ? 1 : frame.size();
    // The first `extra` pieces take one byte more: 10 bytes in 3 pieces give 4, 3 and 3. count is
    // at least 1, so an empty frame does not divide by zero.
    std::size_t base = frame.size() / count, extra = frame.size() % count, at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t len = base + (i < extra ? 1 : 0);
        pieces.emplace_back(frame.begin() + at, frame.begin() + at + len);
        at += len;
    }
    return pieces;
}

}  // namespace qurolab
