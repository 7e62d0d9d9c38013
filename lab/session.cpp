#include "lab/session.h"

#include <array>
#include <deque>
#include <optional>
#include <utility>

#include "lab/log.h"
#include "lab/records.h"
#include "morv_server.h"

namespace qurolab {

using asio::ip::tcp;

namespace {

// Bounds against hostile or runaway peers: a listener serves at most this
// many connections at once, and a connection buffers at most this many
// bytes without a whole frame (a request frame is at most 1024).
constexpr std::size_t kMaxSessions = 256;
constexpr std::size_t kMaxPending = 4096;
// A peer that sends nothing for this long is dropped.
constexpr int kIdleMs = 60000;
// After a deliberate close the lab reads and discards what the peer still
// sends, so that the peer sees an orderly end instead of a reset.
constexpr int kLingerMs = 2000;
constexpr std::size_t kMaxDrain = 65536;

// One client connection: hello, key-exchange answer, then request frames
// answered one at a time. Reads and writes never overlap: the next frame is
// judged only after the answer to the previous one is out.
class Session : public std::enable_shared_from_this<Session> {
public:
    // The listener is held by reference and must outlive the session. Errors are tolerated here: a
    // peer that has already gone is logged as "?" and the first read reports the failure.
    Session(Listener& l, tcp::socket s)
        : l_(l), sock_(std::move(s)), timer_(sock_.get_executor()), idle_(sock_.get_executor()) {
        ++l_.sessions;
        asio::error_code ec;
        sock_.set_option(tcp::no_delay(true), ec);  // pieces leave one by one
        auto ep = sock_.remote_endpoint(ec);
        peer_ = ec ? std::string("?") : hostPortOf(ep);
    }
    // The count drops when the last handler lets go, not at the moment the socket closes, so a
    // closing connection still occupies its place briefly.
    ~Session() { --l_.sessions; }

    void start() {
        if (verbose()) logLine(l_.name + ": connection from " + peer_);
        if (l_.fault.close == Fault::Close::AfterAccept) {
            closeGracefully();
            return;
        }
        readMore();
    }

private:
    enum class After { Continue, Close };

    void readMore() {
        auto self = shared_from_this();
        // Setting a new expiry restarts the full time for every read, so a peer that sends a frame
        // in small parts is not idle.
        idle_.expires_after(std::chrono::milliseconds(kIdleMs));
        idle_.async_wait([this, self](const asio::error_code& ec) {
            // An error here means the wait was cancelled because data arrived or the session
            // closed.
            if (ec) return;
            if (verbose()) logLine(l_.name + ": " + peer_ + ": idle, closing");
            closeNow();
        });
        sock_.async_read_some(asio::buffer(rbuf_),
                              [this, self](const asio::error_code& ec, std::size_t n) {
                                  idle_.cancel();
                                  // The idle handler may have closed the session before this one
                                  // ran, so the flag decides.
                                  if (closed_) return;
                                  if (ec) {
                                      if (verbose()) {
                                          logLine(l_.name + ": " + peer_ + ": " + ec.message());
                                      }
                                      closeNow();
                                      return;
                                  }
                                  // Tested before the bytes are added: 3000 pending plus 1096
                                  // received still fits, one more ends the connection.
                                  if (in_.size() + n > kMaxPending) {
                                      problem("more than " + std::to_string(kMaxPending) +
                                              " bytes without a whole frame");
                                      return;
                                  }
                                  in_.insert(in_.end(), rbuf_.begin(), rbuf_.begin() + n);
                                  process();
                              });
    }

    void consume(std::size_t used) {
        in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(used));
    }

    std::string pendingText() const {
        std::size_t n = in_.size() < morv::kHeaderSize ? in_.size() : morv::kHeaderSize;
        return printable(std::string(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(n)));
    }

    // Judges at most one frame per call. Bytes of a following frame stay in the buffer until
    // writeNext has emptied its queue and calls back here, which keeps answers in request order.
    void process() {
        if (closed_) return;
        std::size_t used = 0;
        if (!codec_) {
            // Created once and then kept, because the codec carries the key exchange and the
            // request numbering from frame to frame.
            codec_.emplace(sealingKey(l_.fault, l_.key));
        }
        if (!keyed_) {
            morv::Feed r = codec_->feedHello(in_.data(), in_.size(), &used);
            if (r == morv::Feed::NeedMore) {
                readMore();
            } else if (r == morv::Feed::Bad) {
                problem("not a key-exchange hello: " + pendingText());
            } else {
                // The hello must leave the buffer before the answer goes out; otherwise the next
                // call would judge the same bytes as a request.
                consume(used);
                keyed_ = true;
                sendKeyAnswer();
            }
            return;
        }
        std::string text;
        morv::Feed r = codec_->feedRequest(in_.data(), in_.size(), &used, &text);
        if (r == morv::Feed::NeedMore) {
            readMore();
        } else if (r == morv::Feed::Bad) {
            problem("not a valid request frame number " +
                    std::to_string(codec_->lastRequestNo() + 1) + ": " + pendingText());
        } else {
            consume(used);
            answer(text);
        }
    }

    void sendKeyAnswer() {
        std::vector<std::uint8_t> frame = codec_->keyAnswer();
        if (frame.empty()) {
            problem("the key-exchange answer could not be sealed");
            return;
        }
        send(keyAnswerDelivery(l_.fault, std::move(frame)));
    }

    void answer(std::string text) {
        ++requests_;
        recordRequest(l_, text);
        Reply rep = l_.kind == Target::Portal ? portalReply(*l_.portal, *l_.gatewayAddrs, text)
                                              : gatewayReply(*l_.gateway, &gw_, text);
        if (!rep.problem.empty()) {
            logLine(l_.name + ": " + peer_ + ": request " + std::to_string(requests_) + " " +
                    rep.problem + ", refused: " + printable(text));
        } else if (verbose()) {
            logLine(l_.name + ": " + peer_ + ": request " + printable(text));
            logLine(l_.name + ": " + peer_ + ": answer " + printable(rep.text));
        }
        Fault f = faultForRequest(l_.fault, requests_);
        std::vector<std::uint8_t> frame = codec_->answer(answerBody(f, expandByteRefs(rep.text)));
        if (frame.empty()) {
            problem("the answer could not be sealed");
            return;
        }
        Delivery d = answerDelivery(f, frame, lastAnswer_);
        lastAnswer_ = std::move(frame);
        send(std::move(d));
    }

    void send(Delivery d) {
        // The pieces move into a member because an asynchronous write needs its memory to stay in
        // place until it completes.
        out_.assign(d.pieces.begin(), d.pieces.end());
        pauseMs_ = d.pauseMs;
        after_ = d.closeAfter ? After::Close : After::Continue;
        if (d.delayMs > 0) {
            wait(d.delayMs);
        } else {
            writeNext();
        }
    }

    // One timer serves delays, pauses and the linger. They cannot overlap, since the linger begins
    // only when no piece is left to write.
    void wait(int ms) {
        auto self = shared_from_this();
        timer_.expires_after(std::chrono::milliseconds(ms));
        timer_.async_wait([this, self](const asio::error_code& ec) {
            if (ec || closed_) {
                closeNow();
                return;
            }
            writeNext();
        });
    }

    void writeNext() {
        if (closed_) return;
        if (out_.empty()) {
            // A delivery with no pieces arrives here at once, so it can close the connection
            // without sending a byte.
            if (after_ == After::Close) {
                closeGracefully();
            } else {
                process();
            }
            return;
        }
        auto self = shared_from_this();
        asio::async_write(sock_, asio::buffer(out_.front()),
                          [this, self](const asio::error_code& ec, std::size_t) {
                              if (ec || closed_) {
                                  closeNow();
                                  return;
                              }
                              // The piece is dropped only now, since the write was reading from
                              // it. A pause falls between pieces only: three pieces with a pause
                              // of 50 ms wait twice.
                              out_.pop_front();
                              if (!out_.empty() && pauseMs_ > 0) {
                                  wait(pauseMs_);
                              } else {
                                  writeNext();
                              }
                          });
    }

    void closeGracefully() {
        if (verbose()) logLine(l_.name + ": " + peer_ + ": closing as the fault says");
        asio::error_code ec;
        // Only the sending side is shut, so the peer sees the end of the stream while its own
        // bytes can still be read.
        sock_.shutdown(tcp::socket::shutdown_send, ec);
        auto self = shared_from_this();
        timer_.expires_after(std::chrono::milliseconds(kLingerMs));
        // This bounds a peer that keeps its side open. A peer that closes earlier ends the drain
        // through its read error, and closeNow then cancels the timer.
        timer_.async_wait([this, self](const asio::error_code& e) {
            if (!e) closeNow();
        });
        drain();
    }

    void drain() {
        auto self = shared_from_this();
        sock_.async_read_some(asio::buffer(rbuf_),
                              [this, self](const asio::error_code& ec, std::size_t n) {
                                  drained_ += n;
                                  if (ec || closed_ || drained_ > kMaxDrain) {
                                      closeNow();
                                      return;
                                  }
                                  drain();
                              });
    }

    void problem(const std::string& why) {
        logLine(l_.name + ": " + peer_ + ": " + why + ", closing");
        closeNow();
    }

    // May be called repeatedly; only the first call acts. The flag is set before the cancellations
    // so that handlers finishing afterwards find the session closed and start nothing new.
    void closeNow() {
        if (closed_) return;
        closed_ = true;
        timer_.cancel();
        idle_.cancel();
        asio::error_code ec;
        sock_.close(ec);
    }

    Listener& l_;
    tcp::socket sock_;
    asio::steady_timer timer_;  // delays, pauses and the linger after a close
    asio::steady_timer idle_;
    std::optional<morv::ServerSession> codec_;
    std::array<std::uint8_t, 2048> rbuf_{};
    std::vector<std::uint8_t> in_;  // received, not yet judged
    std::deque<std::vector<std::uint8_t>> out_;
    std::vector<std::uint8_t> lastAnswer_;  // sealed for the previous request, for a replay
    int pauseMs_ = 0;
    After after_ = After::Continue;
    bool keyed_ = false;
    bool closed_ = false;
    int requests_ = 0;
    std::size_t drained_ = 0;
    GatewaySessionState gw_;
    std::string peer_;
};

}  // namespace

void serveConnection(Listener& l, tcp::socket s) {
    // The count is raised in the Session constructor, so with 256 being served the next connection
    // is closed without creating a session.
    if (l.sessions >= kMaxSessions) {
        logLine(l.name + ": more than " + std::to_string(kMaxSessions) +
                " connections at once, closing the new one");
        asio::error_code ec;
        s.close(ec);
        return;
    }
    // start needs an owning shared pointer to exist, so it cannot be called from the constructor.
    // The temporary pointer ends here and the pending handlers keep the session alive.
    std::make_shared<Session>(l, std::move(s))->start();
}

}  // namespace qurolab
