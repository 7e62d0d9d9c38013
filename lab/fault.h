// How a misbehaving portal or gateway behaves, as data. One vocabulary for
// every peer the tests use: the lab's listeners take it from a scenario's
// "fault" key (docs/lab.md lists the keys; lab/fault_config.h reads them),
// and the tests' scripted peer (tests/support/scripted_peer.h) takes the
// same description, so a unit test and a lab scenario say a fault the same
// way. What the fault does to a frame is decided here, once; the lab's
// sessions and the scripted peer only carry out the delivery.
//
// Portable (no Asio, no JSON): built for both platforms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qurolab {

// How a listener behaves towards connects and what it does to the frames it
// sends. Faults are data: a test states them, the server code stays fixed.
struct Fault {
    enum class Listen { Normal, Refuse, Blackhole };
    enum class Close { None, AfterAccept, AfterKey, MidAnswer };
    // Replay: the frame of the connection's previous answer once more (its
    // request number is then the previous one); the first answer goes as
    // it is.
    enum class Frame { Normal, Oversize, Garbage, Tamper, Replay };

    // The listener, not a connection: only the lab's listeners carry it out
    // (a scripted test peer always listens).
    Listen listen = Listen::Normal;
    Close close = Close::None;
    int delayKeyMs = 0;                 // before the key-exchange answer
    int delayAnswerMs = 0;              // before each answer
    int splitPieces = 1;                // answer frames sent in this many writes
    int splitPauseMs = 0;               // pause between two pieces
    bool splitKey = false;              // split the key-exchange answer too
    Frame keyFrame = Frame::Normal;     // Normal, Garbage or Tamper
    Frame answerFrame = Frame::Normal;  // any
    bool wrongKey = false;              // seal the key answer under a key the client does not hold
    // Answer-side faults (delayAnswerMs, split, midAnswer, answerFrame) hit
    // only the n-th request of each connection; 0 means every request.
    int onRequest = 0;
};

// The longest delay a fault takes: a peer told to wait this long before an
// answer stalls for the whole of any test.
constexpr int kMaxFaultDelayMs = 600000;

// What a fault makes of one frame: the pieces to write in order, a delay
// before the first, a pause between two, and whether the connection then
// ends (an orderly close).
struct Delivery {
    std::vector<std::vector<std::uint8_t>> pieces;
    int delayMs = 0;
    int pauseMs = 0;
    bool closeAfter = false;
};

// The initial key a connection seals its key-exchange answer under: the
// listener's own, or with wrongKey one the client does not hold.
std::string sealingKey(const Fault& f, const std::string& listenerKey);

// The key-exchange answer `frame` as the fault delivers it.
Delivery keyAnswerDelivery(const Fault& f, std::vector<std::uint8_t> frame);

// The part of `f` that applies to the answer of request `n` (1, 2, ...) of
// a connection: all of it on the onRequest-th request (every request for
// 0), nothing on the others.
Fault faultForRequest(const Fault& f, int n);

// The answer text to seal: padded with 'x' to an oversize frame when the
// fault says so, `text` otherwise.
std::string answerBody(const Fault& f, const std::string& text);

// The answer `frame` as the fault delivers it (`f` from faultForRequest).
// `previous` is the frame sealed for the connection's previous request
// (empty for the first), which a replay sends instead.
Delivery answerDelivery(const Fault& f, std::vector<std::uint8_t> frame,
                        const std::vector<std::uint8_t>& previous);

// `frame` cut into `n` pieces of nearly equal size, in order; at most one
// piece a byte, and one piece for an empty frame.
std::vector<std::vector<std::uint8_t>> cutFrame(const std::vector<std::uint8_t>& frame, int n);

}  // namespace qurolab
