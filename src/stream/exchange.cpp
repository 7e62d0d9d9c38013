// The key exchange and the framed request/answer exchange of a stream.
// The stream adds no bytes of its own on the wire: a request frame is what
// the encoder produced, an answer frame the bytes that arrive until the
// decoder accepts them.
//
// The encoding library MORVEncode64 (morv_encode.h: four entry points,
// imported by ordinal on Windows) is entered only here and by the start-up,
// always under the API lock, so never by two threads at once.
#include <cstring>

#include "log/messages.h"
#include "morv_encode.h"
#include "stream/initial_key.h"
#include "stream/connect_stream.h"
#include "stream/deadline.h"

#ifndef ZMQURO_INITIAL_ANSWER_KEY
#error "ZMQURO_INITIAL_ANSWER_KEY must be set by the build"
#endif

namespace zmq {

namespace {

// Answers are at most 2047 frame bytes; the accumulation buffer keeps one
// zero byte after them.
constexpr int kMaxAnswerFrame = 2047;
constexpr int kMaxDecodedLen = 2047;
// One receive of a request's answer takes at most this many bytes, so that
// the size of one that overflows the frame is seen whole (up to this).
constexpr int kMaxAnswerPiece = 7999;

// What a failed encode or send logs and returns, for the key exchange and
// for a request: each failure's line beside its error.
struct SendStage {
    TypedLogId<int> encodeFail;  // the encoder's result
    std::int32_t encodeError;
    TypedLogId<long> toBlockingFail;  // the socket call's result; the send goes on
    TypedLogId<int, int> sendFail;    // send's result and the socket error
    std::int32_t sendError;
};

constexpr SendStage kKeySend{
    TypedLogId<int>::of<LogId::KeyEncodeFail>(),      QURO_ERR_KX_ENCODE,  // encode
    TypedLogId<long>::of<LogId::KeyToBlockingFail>(),                      // to blocking
    TypedLogId<int, int>::of<LogId::KeySendFail>(),   QURO_ERR_KX_SEND,    // send
};
constexpr SendStage kRequestSend{
    TypedLogId<int>::of<LogId::RequestEncodeFail>(),      QURO_ERR_REQ_ENCODE,  // encode
    TypedLogId<long>::of<LogId::RequestToBlockingFail>(),                       // to blocking
    TypedLogId<int, int>::of<LogId::RequestSendFail>(),   QURO_ERR_REQ_SEND,    // send
};

}  // namespace

std::int32_t CSConnectStream::sendFrame(Frame kind, const char* text) {
    const bool hello = kind == Frame::KeyHello;
    const SendStage& stage = hello ? kKeySend : kRequestSend;
    std::int32_t n =
        MORV_Encode(codecState_, requestNo_, hello ? MORV_KIND_HELLO : MORV_KIND_REQUEST,
                    requestKey_, reinterpret_cast<char*>(sendBuf_), text);
    if (n < 0 || n > static_cast<std::int32_t>(sizeof(sendBuf_))) {
        logById(stage.encodeFail, static_cast<int>(n));
        return stage.encodeError;
    }
    const int m = socket_.setBlocking(true);
    if (m != 0) logById(stage.toBlockingFail, static_cast<long>(m));
    const int sent = plat::sockSend(socket_.fd, sendBuf_, n);
    if (sent < 0) {
        logById(stage.sendFail, sent, plat::lastSocketError());
        return stage.sendError;
    }
    return 0;
}

const char* initialAnswerKey() { return ZMQURO_INITIAL_ANSWER_KEY; }

std::int32_t CSConnectStream::exchangeKey() {
    // The frame buffers are written before they are read (the encoder's
    // frame, the bytes received), so they are not cleared; the hello's
    // input is the empty text.
    keyAnswerBuf_[0] = '\0';
    std::memset(decodeWork_, 0, sizeof(decodeWork_));

    // The hello ignores the state and key it is handed, so a stream opened
    // again after an earlier conversation starts cleanly.
    const std::int32_t sent = sendFrame(Frame::KeyHello, keyAnswerBuf_);
    if (sent != 0) return sent;
    // The key-exchange answer is judged by what one receive delivers.
    int r = plat::sockRecv(socket_.fd, recvBuf_, static_cast<int>(sizeof(recvBuf_)));
    if (r < 0) {
        logLine<LogId::KeyRecvFail>(r, plat::lastSocketError());
        return QURO_ERR_KX_RECV;
    }
    if (r < static_cast<int>(sizeof(recvBuf_))) recvBuf_[r] = 0;
    std::memset(answerKey_, 0, sizeof(answerKey_));
    std::strncpy(answerKey_, initialAnswerKey(), sizeof(answerKey_) - 1);
    keyAnswerBuf_[0] = '\0';
    std::int32_t len = r;
    std::int32_t d = MORV_Decode(&codecState_, &requestNo_, decodeWork_, answerKey_, keyAnswerBuf_,
                                 reinterpret_cast<const char*>(recvBuf_), &len);
    if (d < 0) {
        logLine<LogId::KeyDecodeFail>(d);
        return QURO_ERR_KX_DECODE;
    }
    answerKey_[sizeof(answerKey_) - 1] = '\0';
    if (codecState_ == MORV_STATE_SESSION)
        std::memcpy(requestKey_, answerKey_, sizeof(requestKey_));
    return 0;
}

std::int32_t CSConnectStream::sendAndrecv(const char* request, char* answer,
                                          std::int32_t answerSize) {
    static_assert(sizeof(recvBuf_) > kMaxAnswerPiece, "a piece fits the receive buffer");
    // The answer frame accumulates here: at most kMaxAnswerFrame bytes and,
    // after them, a zero byte. Not cleared first: every piece puts the zero
    // byte after what has arrived, which is all the decoder is handed.
    unsigned char frame[kMaxAnswerFrame + 1];
    int accLen = 0;
    std::memset(decodeWork_, 0, sizeof(decodeWork_));
    ++requestNo_;
    const int capacity = answerSize > 0 && answerSize < kAnswerSize ? answerSize : kAnswerSize;
    // The empty text until the decoder writes the answer and its NUL, so
    // that every failure leaves a text too.
    answer[0] = '\0';

    const std::int32_t sent = sendFrame(Frame::Request, request);
    if (sent != 0) return sent;
    // Each receive waits at most the time-out T; the whole answer at most
    // kAnswerBudgetTimeouts times T, so a peer that trickles its frame a
    // few bytes at a time, each piece just inside T, cannot hold the caller
    // (and the API lock) for one T per piece, while an honest answer that
    // comes in a few slow pieces still fits.
    const Deadline answerBy(kAnswerBudgetTimeouts * socket_.timeoutMs);
    for (;;) {
        std::memset(answer, 0, capacity < 4 ? capacity : 4);
        const int left = answerBy.remainingMs();
        const int wait = left < socket_.timeoutMs ? left : socket_.timeoutMs;
        int r = -1;
        int err = 0;
        if (wait > 0) {
            // A wait of the whole T is what the socket's receive time-out
            // gives already; only a shorter one needs a wait of its own.
            r = wait == socket_.timeoutMs && socket_.recvTimeoutSet && socket_.blocking
                    ? plat::sockRecv(socket_.fd, recvBuf_, kMaxAnswerPiece)
                    : plat::sockRecvWithin(socket_.fd, recvBuf_, kMaxAnswerPiece, wait);
            if (r < 0) err = plat::lastSocketError();
        }
        // Out of time: the answer's limit passed, or cut the last wait short.
        if (wait == 0 || (r < 0 && wait < socket_.timeoutMs && plat::isTimeoutError(err))) {
            logLine<LogId::AnswerIncomplete>(answerBy.budgetMs(), accLen);
            return QURO_ERR_REQ_RECV;
        }
        // A peer that closes before a whole answer ends the exchange as a
        // failed receive; receiving again would spin on a closed socket.
        if (r <= 0) {
            logLine<LogId::AnswerRecvFail>(r, err);
            return QURO_ERR_REQ_RECV;
        }
        // The piece that would take the frame past 2047 bytes: none of it
        // is added, and the line gives its size.
        if (r > kMaxAnswerFrame - accLen) {
            logLine<LogId::AnswerTooLong>(r);
            return QURO_ERR_ANSWER_TOO_LONG;
        }
        std::memcpy(frame + accLen, recvBuf_, static_cast<std::size_t>(r));
        accLen += r;
        frame[accLen] = 0;  // accLen <= kMaxAnswerFrame here
        std::int32_t len = accLen;
        std::int32_t d = MORV_Decode(&codecState_, &requestNo_, decodeWork_, answerKey_, answer,
                                     reinterpret_cast<const char*>(frame), &len);
        if (d == MORV_DECODE_NEED_HEADER || d == MORV_DECODE_NEED_BODY) continue;
        // A result the stream cannot trust (a frame the decoder rejects, or
        // a length outside the answer buffer) ends the exchange.
        if (d == MORV_DECODE_BAD_FRAME || len < 0 || len > kMaxAnswerFrame || d > kMaxDecodedLen) {
            logLine<LogId::AnswerDecodeFail>(len, d);
            return QURO_ERR_REQ_DECODE;
        }
        answer[capacity - 1] = '\0';
        return 0;
    }
}

}  // namespace zmq
