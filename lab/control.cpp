/*
 * Accepts control connections and runs the JSON commands each one sends against that connection's
 * own Lab. The accept loop hands each socket to a connection object, which reads a line, passes it
 * to the interpreter, writes the reply and only then reads again. Pending asynchronous operations
 * keep a connection alive, so it and its scenario end when nothing is pending. Accepting, reading
 * and commands share one server thread, so the connection count needs no lock; stopping joins that
 * thread before tearing anything down.
 */
#include "lab/control.h"

#include <asio.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "lab/io_thread.h"
#include "lab/log.h"

namespace qurolab {

using asio::ip::tcp;
using nlohmann::json;

namespace {

// A command carries at most one scenario; a megabyte is far above any
// real one and bounds what a confused peer can make the lab buffer.
constexpr std::size_t kMaxLine = 1 << 20;
constexpr std::size_t kMaxConnections = 256;

std::string dumpLine(const json& j) {
    // Request texts may hold bytes that are not UTF-8; they are replaced
    // here and travel exactly in "hex".
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string failure(const std::string& what) {
    return dumpLine(json{{"ok", false}, {"error", what}});
}

// Two digits a byte, high half first: "R|" gives "527c". The loop variable is unsigned because a
// negative char would index outside digits.
std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// "target" and "index" of a fault or received command.
bool listenerOf(const json& j, Target* t, std::size_t* index, std::string* error) {
    if (!j.contains("target") || !j["target"].is_string()) {
        *error = "target: expected \"portal\" or \"gateway\"";
        return false;
    }
    const std::string& s = j["target"].get_ref<const std::string&>();
    if (s == "portal") {
        *t = Target::Portal;
    } else if (s == "gateway") {
        *t = Target::Gateway;
    } else {
        *error = "target: expected \"portal\" or \"gateway\"";
        return false;
    }
    // Takes 0 or 3 but not -1, 1.0 or "0". No upper bound is checked here; setFault() and
    // received() report their own errors.
    if (!j.contains("index") || !j["index"].is_number_unsigned()) {
        *error = "index: expected a number from 0";
        return false;
    }
    *index = j["index"].get<std::size_t>();
    return true;
}

}  // namespace

Scenario::Scenario() = default;
Scenario::~Scenario() = default;

std::string Scenario::handle(const std::string& line) {
    // Bad JSON comes back as a discarded value, not an exception. Standard exceptions from further
    // in end in the catch below, so the peer still gets a reply.
    try {
        json j = json::parse(line, nullptr, false);
        if (j.is_discarded()) return failure("not valid JSON");
        if (!j.is_object() || !j.contains("cmd") || !j["cmd"].is_string()) {
            return failure("expected an object with a \"cmd\" string");
        }
        const std::string cmd = j["cmd"].get<std::string>();
        std::string error;
        if (cmd == "load") {
            if (!j.contains("config")) return failure("load: missing \"config\"");
            Config c;
            // Parsed before lab_ is touched: a config that is refused leaves the old scenario
            // running.
            if (!parseConfig(j["config"], "config", &c, &error)) return failure(error);
            // The old scenario goes first: a new one may reuse its fixed ports.
            lab_.reset();
            // Held in a local until it has started. If start() fails, lab_ stays empty and later
            // commands report that no scenario is loaded.
            auto lab = std::make_unique<Lab>(std::move(c));
            if (!lab->start(&error)) return failure(error);
            lab_ = std::move(lab);
            // A port's position in its array is the index that fault and received commands take:
            // with portals [4001,4002], index 1 means port 4002.
            json portals = json::array(), gateways = json::array();
            for (std::size_t i = 0; i < lab_->count(Target::Portal); ++i) {
                portals.push_back(lab_->port(Target::Portal, i));
            }
            for (std::size_t i = 0; i < lab_->count(Target::Gateway); ++i) {
                gateways.push_back(lab_->port(Target::Gateway, i));
            }
            return dumpLine(json{{"ok", true}, {"portals", portals}, {"gateways", gateways}});
        }
        if (cmd != "fault" && cmd != "received" && cmd != "clear") {
            return failure("unknown command \"" + cmd + "\"");
        }
        if (!lab_) return failure(cmd + ": no scenario loaded on this connection");
        if (cmd == "clear") {
            lab_->clearReceived();
            return dumpLine(json{{"ok", true}});
        }
        Target t;
        std::size_t index = 0;
        if (!listenerOf(j, &t, &index, &error)) return failure(cmd + ": " + error);
        if (cmd == "fault") {
            if (!j.contains("fault")) return failure("fault: missing \"fault\"");
            Fault f;
            if (!parseFault(j["fault"], "fault", &f, &error)) return failure(error);
            if (!lab_->setFault(t, index, f, &error)) return failure("fault: " + error);
            return dumpLine(json{{"ok", true}});
        }
        std::vector<std::string> texts;
        if (!lab_->received(t, index, &texts, &error)) return failure("received: " + error);
        json requests = json::array(), hex = json::array();
        for (const auto& s : texts) {
            requests.push_back(s);
            hex.push_back(hexOf(s));
        }
        return dumpLine(json{{"ok", true}, {"requests", requests}, {"hex", hex}});
    } catch (const std::exception& e) {
        return failure(std::string("internal error: ") + e.what());
    }
}

namespace {

// Owned by the handlers of its pending reads and writes, which capture self; when a handler starts
// nothing new, the object goes, closing the socket and dropping the scenario. Create it with
// make_shared and call start() afterwards, since shared_from_this() does not work during
// construction.
class ControlConnection : public std::enable_shared_from_this<ControlConnection> {
public:
    ControlConnection(tcp::socket s, std::size_t* live)
        : sock_(std::move(s)), buf_(kMaxLine), live_(live) {
        ++*live_;
    }
    ~ControlConnection() { --*live_; }

    void start() { readLine(); }

private:
    void readLine() {
        auto self = shared_from_this();
        asio::async_read_until(
            sock_, buf_, '\n', [this, self](const asio::error_code& ec, std::size_t n) {
                // A full buf_ without '\n' ends the read with not_found, so the line end counts
                // towards the 1048576 bytes. The error reply's handler starts no further read, so
                // the connection closes once that write is done.
                if (ec == asio::error::not_found) {
                    logLine("control: a command longer than " + std::to_string(kMaxLine) +
                            " bytes, closing");
                    reply_ = failure("command longer than " + std::to_string(kMaxLine) + " bytes") +
                             "\n";
                    asio::async_write(sock_, asio::buffer(reply_),
                                      [self](const asio::error_code&, std::size_t) {});
                    return;
                }
                if (ec) return;  // closed: the scenario goes with this object
                // n runs through the first '\n', but the read may have fetched more. Consuming
                // just n bytes keeps the start of the next command for the next readLine().
                std::string line(asio::buffers_begin(buf_.data()),
                                 asio::buffers_begin(buf_.data()) + static_cast<std::ptrdiff_t>(n));
                buf_.consume(n);
                // Accepts "\r\n" line ends too. A blank line is skipped without a reply.
                while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                    line.pop_back();
                }
                if (line.empty()) {
                    readLine();
                    return;
                }
                // Other control connections wait while handle() runs. The reply is a member
                // because async_write does not copy it; reading resumes only after the write, so
                // the buffer stays unchanged until then.
                reply_ = scenario_.handle(line) + "\n";
                asio::async_write(sock_, asio::buffer(reply_),
                                  [this, self](const asio::error_code& e, std::size_t) {
                                      if (!e) readLine();
                                  });
            });
    }

    tcp::socket sock_;
    asio::streambuf buf_;
    std::size_t* live_;
    std::string reply_;
    Scenario scenario_;
};

}  // namespace

struct ControlServer::Impl {
    std::unique_ptr<asio::io_context> ioc;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::thread thread;
    std::size_t live = 0;  // control connections open, on the server's thread
    std::uint16_t port = 0;

    void accept() {
        acceptor->async_accept([this](const asio::error_code& ec, tcp::socket s) {
            if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
            if (!ec) {
                // With 256 connections open, the next is accepted and closed at once without a
                // reply; the loop carries on, so freed places can be used.
                if (live >= kMaxConnections) {
                    logLine("control: too many control connections, closing the new one");
                    asio::error_code e;
                    s.close(e);
                } else {
                    std::make_shared<ControlConnection>(std::move(s), &live)->start();
                }
            } else {
                logLine("control: accept failed: " + ec.message());
            }
            accept();
        });
    }
};

ControlServer::ControlServer() : impl_(std::make_unique<Impl>()) {}
// Destroying a joinable std::thread would terminate the program, and dying connections still
// decrement live inside Impl.
ControlServer::~ControlServer() { stop(); }

bool ControlServer::start(const std::string& address, int port, std::string* error) {
    Impl& m = *impl_;
    // On a running server this succeeds without looking at the new address or port.
    if (m.ioc) return true;
    asio::error_code ec;
    // No names are resolved, so "localhost" fails here. The range check must precede the cast
    // below, where 65536 would become 0 and bind a free port.
    auto addr = asio::ip::make_address(address, ec);
    if (ec || port < 0 || port > 65535) {
        *error = "control: \"" + address + ":" + std::to_string(port) +
                 "\" is not a numeric address and port";
        return false;
    }
    m.ioc = std::make_unique<asio::io_context>(1);
    m.acceptor = std::make_unique<tcp::acceptor>(*m.ioc);
    tcp::endpoint ep(addr, static_cast<unsigned short>(port));
    // Each step runs only while ec is clear, so the first failure is the one reported.
    // reuse_address must be set before bind to take effect.
    m.acceptor->open(ep.protocol(), ec);
    if (!ec) m.acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) m.acceptor->bind(ep, ec);
    if (!ec) m.acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        *error = "control: cannot listen on " + address + ":" + std::to_string(port) + ": " +
                 ec.message();
        // The acceptor refers to the io_context, so it goes first. A null ioc lets start() be
        // tried again.
        m.acceptor.reset();
        m.ioc.reset();
        return false;
    }
    m.port = m.acceptor->local_endpoint(ec).port();
    // Queued before the thread starts, because an io_context without work returns from run() at
    // once.
    m.accept();
    m.thread = runIoThread(*m.ioc, "control: ");
    return true;
}

void ControlServer::stop() {
    Impl& m = *impl_;
    if (!m.ioc) return;
    // A command in progress finishes before the join returns; after it, the acceptor and
    // connections can be torn down here without a lock. The server's own thread must not call
    // this, as it cannot join itself.
    m.ioc->stop();
    if (m.thread.joinable()) m.thread.join();
    asio::error_code ec;
    m.acceptor->close(ec);
    m.acceptor.reset();
    // Destroys the connections the pending handlers hold, and with them
    // their scenarios.
    m.ioc.reset();
}

std::uint16_t ControlServer::port() const { return impl_->ioc ? impl_->port : 0; }

}  // namespace qurolab
