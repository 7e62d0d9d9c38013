#include "lab/lab.h"

#include <array>
#include <asio.hpp>
#include <deque>
#include <future>
#include <optional>
#include <thread>
#include <utility>

#include "lab/log.h"
#include "lab/records.h"
#include "morv_server.h"
#include "platform/platform.h"

namespace qurolab {

using asio::ip::tcp;

namespace {

// Bounds against hostile or runaway peers: a listener serves at most this
// many connections at once, keeps at most this many request texts, and a
// connection buffers at most this many bytes without a whole frame (a
// request frame is at most 1024).
constexpr std::size_t kMaxSessions = 256;
constexpr std::size_t kMaxReceived = 10000;
constexpr std::size_t kMaxPending = 4096;
// A peer that sends nothing for this long is dropped.
constexpr int kIdleMs = 60000;
// After a deliberate close the lab reads and discards what the peer still
// sends, so that the peer sees an orderly end instead of a reset.
constexpr int kLingerMs = 2000;
constexpr std::size_t kMaxDrain = 65536;
// A blackhole's own connections: the first fills the backlog of 0, the
// next one stays pending, which shows the queue is full.
constexpr int kMaxFillers = 4;
constexpr int kFillWaitMs = 100;
constexpr int kAcceptRetryMs = 100;

std::string hostPortOf(const tcp::endpoint& ep) {
    return ep.address().to_string() + ":" + std::to_string(ep.port());
}

}  // namespace

struct Listener {
    Target kind = Target::Portal;
    std::size_t index = 0;
    std::string name;        // "portal 0"
    std::string configPath;  // "portals[0]"
    const PortalConfig* portal = nullptr;
    const GatewayConfig* gateway = nullptr;
    std::string key;
    tcp::endpoint endpoint;  // the bound address, port included
    Fault fault;
    // What is open now: an accepting listener (Normal), a listener that
    // never accepts and whose backlog is full (Blackhole), or nothing.
    Fault::Listen applied = Fault::Listen::Refuse;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::vector<plat::Socket> fillers;
    std::unique_ptr<asio::steady_timer> retry;
    unsigned generation = 0;  // bumped whenever the acceptor is replaced
    std::size_t sessions = 0;
    std::vector<std::string> received;
    bool receivedFullLogged = false;
};

struct Lab::Impl {
    Config config;
    std::unique_ptr<asio::io_context> ioc;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    std::vector<std::unique_ptr<Listener>> listeners;  // portals, then gateways
    std::vector<std::string> gatewayAddrs;             // "host:port" of each gateway

    explicit Impl(Config c) : config(std::move(c)) {}

    Listener* find(Target t, std::size_t index) {
        std::size_t base = t == Target::Portal ? 0 : config.portals.size();
        std::size_t n = t == Target::Portal ? config.portals.size() : config.gateways.size();
        if (index >= n || base + index >= listeners.size()) return nullptr;
        return listeners[base + index].get();
    }

    // Runs f on the lab's thread (directly while no thread runs) and waits.
    template <class F>
    void onIo(F&& f) {
        if (!thread.joinable() || std::this_thread::get_id() == thread.get_id()) {
            f();
            return;
        }
        std::promise<void> done;
        asio::post(*ioc, [&] {
            f();
            done.set_value();
        });
        done.get_future().wait();
    }

    bool openAcceptor(Listener& l, int backlog, std::string* error);
    bool applyListen(Listener& l, std::string* error);
    void closeListener(Listener& l);
    void fillBacklog(Listener& l);
    void accept(Listener& l);
    void serve(Listener& l, tcp::socket s);
    void record(Listener& l, const std::string& text);
};

namespace {

// One client connection: hello, key-exchange answer, then request frames
// answered one at a time. Reads and writes never overlap: the next frame is
// judged only after the answer to the previous one is out.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(Lab::Impl& lab, Listener& l, tcp::socket s)
        : lab_(lab),
          l_(l),
          sock_(std::move(s)),
          timer_(sock_.get_executor()),
          idle_(sock_.get_executor()) {
        ++l_.sessions;
        asio::error_code ec;
        sock_.set_option(tcp::no_delay(true), ec);  // pieces leave one by one
        auto ep = sock_.remote_endpoint(ec);
        peer_ = ec ? std::string("?") : hostPortOf(ep);
    }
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
        idle_.expires_after(std::chrono::milliseconds(kIdleMs));
        idle_.async_wait([this, self](const asio::error_code& ec) {
            if (ec) return;
            if (verbose()) logLine(l_.name + ": " + peer_ + ": idle, closing");
            closeNow();
        });
        sock_.async_read_some(asio::buffer(rbuf_),
                              [this, self](const asio::error_code& ec, std::size_t n) {
                                  idle_.cancel();
                                  if (closed_) return;
                                  if (ec) {
                                      if (verbose()) {
                                          logLine(l_.name + ": " + peer_ + ": " + ec.message());
                                      }
                                      closeNow();
                                      return;
                                  }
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

    void process() {
        if (closed_) return;
        std::size_t used = 0;
        if (!codec_) {
            codec_.emplace(sealingKey(l_.fault, l_.key));
        }
        if (!keyed_) {
            morv::Feed r = codec_->feedHello(in_.data(), in_.size(), &used);
            if (r == morv::Feed::NeedMore) {
                readMore();
            } else if (r == morv::Feed::Bad) {
                problem("not a key-exchange hello: " + pendingText());
            } else {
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
        lab_.record(l_, text);
        Reply rep = l_.kind == Target::Portal ? portalReply(*l_.portal, lab_.gatewayAddrs, text)
                                              : gatewayReply(*l_.gateway, &gw_, text);
        if (!rep.problem.empty()) {
            logLine(l_.name + ": " + peer_ + ": request " + std::to_string(requests_) + " " +
                    rep.problem + ", refused: " + printable(text));
        } else if (verbose()) {
            logLine(l_.name + ": " + peer_ + ": request " + printable(text));
            logLine(l_.name + ": " + peer_ + ": answer " + printable(rep.text));
        }
        Fault f = faultForRequest(l_.fault, requests_);
        std::vector<std::uint8_t> frame = codec_->answer(answerBody(f, rep.text));
        if (frame.empty()) {
            problem("the answer could not be sealed");
            return;
        }
        Delivery d = answerDelivery(f, frame, lastAnswer_);
        lastAnswer_ = std::move(frame);
        send(std::move(d));
    }

    void send(Delivery d) {
        out_.assign(d.pieces.begin(), d.pieces.end());
        pauseMs_ = d.pauseMs;
        after_ = d.closeAfter ? After::Close : After::Continue;
        if (d.delayMs > 0) {
            wait(d.delayMs);
        } else {
            writeNext();
        }
    }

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
        sock_.shutdown(tcp::socket::shutdown_send, ec);
        auto self = shared_from_this();
        timer_.expires_after(std::chrono::milliseconds(kLingerMs));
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

    void closeNow() {
        if (closed_) return;
        closed_ = true;
        timer_.cancel();
        idle_.cancel();
        asio::error_code ec;
        sock_.close(ec);
    }

    Lab::Impl& lab_;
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

bool Lab::Impl::openAcceptor(Listener& l, int backlog, std::string* error) {
    auto acc = std::make_unique<tcp::acceptor>(*ioc);
    asio::error_code ec;
    acc->open(l.endpoint.protocol(), ec);
    // Rebinding the same port after a refuse or blackhole phase must not
    // wait for the old connections' TIME_WAIT.
    if (!ec) acc->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acc->bind(l.endpoint, ec);
    if (!ec) acc->listen(backlog, ec);
    if (!ec) l.endpoint = acc->local_endpoint(ec);
    if (ec) {
        *error =
            l.configPath + ": cannot listen on " + hostPortOf(l.endpoint) + ": " + ec.message();
        return false;
    }
    l.acceptor = std::move(acc);
    return true;
}

void Lab::Impl::closeListener(Listener& l) {
    ++l.generation;
    if (l.acceptor) {
        asio::error_code ec;
        l.acceptor->close(ec);
        l.acceptor.reset();
    }
    for (plat::Socket s : l.fillers) plat::sockClose(s);
    l.fillers.clear();
    if (l.retry) l.retry->cancel();
    l.applied = Fault::Listen::Refuse;
}

bool Lab::Impl::applyListen(Listener& l, std::string* error) {
    Fault::Listen want = l.fault.listen;
    if (want == l.applied) return true;
    closeListener(l);
    if (want == Fault::Listen::Refuse) return true;
    if (want == Fault::Listen::Normal) {
        if (!openAcceptor(l, asio::socket_base::max_listen_connections, error)) return false;
        l.applied = want;
        accept(l);
        return true;
    }
    if (!openAcceptor(l, 0, error)) return false;
    l.applied = want;
    fillBacklog(l);
    return true;
}

void Lab::Impl::fillBacklog(Listener& l) {
    plat::SockAddr a;
    asio::ip::address addr = l.endpoint.address();
    if (addr.is_v6()) {
        a.family = plat::Family::V6;
        auto b = addr.to_v6().to_bytes();
        std::copy(b.begin(), b.end(), a.bytes);
    } else {
        auto b = addr.to_v4().to_bytes();
        std::copy(b.begin(), b.end(), a.bytes);
    }
    a.port = l.endpoint.port();
    bool full = false;
    for (int i = 0; i < kMaxFillers && !full; ++i) {
        plat::Socket s = plat::sockOpen(a.family);
        if (s == plat::kInvalidSocket) break;
        plat::sockSetBlocking(s, false);
        plat::sockConnect(s, a);
        l.fillers.push_back(s);
        int err = 0;
        if (plat::sockWaitConnect(s, kFillWaitMs) <= 0) {
            full = true;  // still pending: the queue takes no more
        } else if (plat::sockPendingError(s, &err) != 0 || err != 0) {
            break;
        }
    }
    if (!full) logLine(l.name + ": blackhole: the backlog did not fill, connects may get through");
}

void Lab::Impl::accept(Listener& l) {
    if (!l.acceptor) return;
    unsigned gen = l.generation;
    l.acceptor->async_accept([this, &l, gen](const asio::error_code& ec, tcp::socket s) {
        if (gen != l.generation) {
            // Accepted just before the listener was replaced: still a real
            // client, served; the new acceptor has its own accept.
            if (!ec) serve(l, std::move(s));
            return;
        }
        if (ec == asio::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors and the like: try again a little later
            // instead of spinning.
            logLine(l.name + ": accept failed: " + ec.message());
            if (!l.retry) l.retry = std::make_unique<asio::steady_timer>(*ioc);
            l.retry->expires_after(std::chrono::milliseconds(kAcceptRetryMs));
            l.retry->async_wait([this, &l, gen](const asio::error_code& e) {
                if (!e && gen == l.generation) accept(l);
            });
            return;
        }
        serve(l, std::move(s));
        accept(l);
    });
}

void Lab::Impl::serve(Listener& l, tcp::socket s) {
    if (l.sessions >= kMaxSessions) {
        logLine(l.name + ": more than " + std::to_string(kMaxSessions) +
                " connections at once, closing the new one");
        asio::error_code ec;
        s.close(ec);
        return;
    }
    std::make_shared<Session>(*this, l, std::move(s))->start();
}

void Lab::Impl::record(Listener& l, const std::string& text) {
    if (l.received.size() >= kMaxReceived) {
        if (!l.receivedFullLogged) {
            logLine(l.name + ": " + std::to_string(kMaxReceived) +
                    " requests recorded, later ones are not kept");
            l.receivedFullLogged = true;
        }
        return;
    }
    l.received.push_back(text);
}

Lab::Lab(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {}

Lab::~Lab() { stop(); }

bool Lab::start(std::string* error) {
    Impl& m = *impl_;
    if (m.ioc) return true;
    m.ioc = std::make_unique<asio::io_context>(1);
    m.listeners.clear();
    auto add = [&](Target kind, std::size_t i, const std::string& address, int port,
                   const std::optional<std::string>& key, const Fault& fault) {
        auto l = std::make_unique<Listener>();
        l->kind = kind;
        l->index = i;
        l->name = std::string(targetName(kind)) + " " + std::to_string(i);
        l->configPath = std::string(kind == Target::Portal ? "portals[" : "gateways[") +
                        std::to_string(i) + "]";
        l->key = key ? *key : m.config.initialAnswerKey;
        l->fault = fault;
        asio::error_code ec;
        l->endpoint =
            tcp::endpoint(asio::ip::make_address(address, ec), static_cast<unsigned short>(port));
        m.listeners.push_back(std::move(l));
        return m.listeners.back().get();
    };
    for (std::size_t i = 0; i < m.config.portals.size(); ++i) {
        const auto& p = m.config.portals[i];
        add(Target::Portal, i, p.address, p.port, p.initialAnswerKey, p.fault)->portal = &p;
    }
    for (std::size_t i = 0; i < m.config.gateways.size(); ++i) {
        const auto& g = m.config.gateways[i];
        add(Target::Gateway, i, g.address, g.port, g.initialAnswerKey, g.fault)->gateway = &g;
    }

    // Every listener is bound once, in its normal form, so that its port is
    // known (and reported) whatever fault it starts with.
    std::string err;
    for (auto& l : m.listeners) {
        if (!m.openAcceptor(*l, asio::socket_base::max_listen_connections, &err)) {
            stop();
            m.listeners.clear();
            if (error) *error = err;
            return false;
        }
        l->applied = Fault::Listen::Normal;
        m.accept(*l);
    }
    m.gatewayAddrs.clear();
    for (std::size_t i = 0; i < m.config.gateways.size(); ++i) {
        m.gatewayAddrs.push_back(hostPort(Target::Gateway, i));
    }
    for (auto& l : m.listeners) {
        if (!m.applyListen(*l, &err)) {
            stop();
            if (error) *error = err;
            return false;
        }
    }

    m.work.emplace(m.ioc->get_executor());
    m.thread = std::thread([&m] {
        // Handlers use the error-code forms throughout; anything that still
        // escapes (memory) is logged and the loop goes on.
        for (;;) {
            try {
                m.ioc->run();
                return;
            } catch (const std::exception& e) {
                logLine(std::string("internal error: ") + e.what());
            }
        }
    });
    return true;
}

void Lab::stop() {
    Impl& m = *impl_;
    if (!m.ioc) return;
    if (m.thread.joinable()) {
        m.work.reset();
        m.ioc->stop();
        m.thread.join();
    }
    for (auto& l : m.listeners) {
        m.closeListener(*l);
        l->retry.reset();
    }
    // Destroying the context destroys the pending handlers and with them
    // the sessions they hold; the listeners (and their records) stay.
    m.ioc.reset();
}

std::size_t Lab::count(Target t) const {
    return t == Target::Portal ? impl_->config.portals.size() : impl_->config.gateways.size();
}

std::uint16_t Lab::port(Target t, std::size_t index) const {
    Listener* l = impl_->find(t, index);
    return l ? l->endpoint.port() : 0;
}

std::string Lab::hostPort(Target t, std::size_t index) const {
    Listener* l = impl_->find(t, index);
    return l ? hostPortOf(l->endpoint) : std::string();
}

bool Lab::setFault(Target t, std::size_t index, const Fault& fault, std::string* error) {
    Impl& m = *impl_;
    bool ok = false;
    std::string err;
    Listener* l = m.find(t, index);
    if (l == nullptr) {
        err = std::string("no ") + targetName(t) + " " + std::to_string(index);
    } else {
        m.onIo([&] {
            l->fault = fault;
            ok = !m.ioc || m.applyListen(*l, &err);
        });
    }
    if (!ok && error) *error = err;
    return ok;
}

bool Lab::received(Target t, std::size_t index, std::vector<std::string>* out,
                   std::string* error) const {
    Impl& m = *impl_;
    Listener* l = m.find(t, index);
    if (l == nullptr) {
        if (error) *error = std::string("no ") + targetName(t) + " " + std::to_string(index);
        return false;
    }
    m.onIo([&] { *out = l->received; });
    return true;
}

void Lab::clearReceived() {
    Impl& m = *impl_;
    m.onIo([&] {
        for (auto& l : m.listeners) {
            l->received.clear();
            l->receivedFullLogged = false;
        }
    });
}

const char* targetName(Target t) { return t == Target::Portal ? "portal" : "gateway"; }

}  // namespace qurolab
