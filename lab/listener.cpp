#include "lab/listener.h"

#include <algorithm>
#include <chrono>

#include "lab/backlog.h"
#include "lab/log.h"
#include "lab/session.h"

namespace qurolab {

using asio::ip::tcp;

namespace {

// A listener keeps at most this many request texts.
constexpr std::size_t kMaxReceived = 10000;
constexpr int kAcceptRetryMs = 100;

// The listener's blackhole, on its bound address.
void fillBlackhole(Listener& l) {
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
    if (!qurolab::fillBacklog(a, &l.fillers))
        logLine(l.name + ": blackhole: the backlog did not fill, connects may get through");
}

// A refusing listener's port is held by a socket bound to it that does not
// listen, and without SO_REUSEADDR: a connect to it is refused, and no
// other program's bind to port 0 is given the port (one that was, its own
// listener found by the clients of this one). Where the bind fails (the
// lab's own connections on the port in TIME_WAIT) the port is not held.
void holdPort(asio::io_context& ioc, Listener& l) {
    auto holder = std::make_unique<tcp::socket>(ioc);
    asio::error_code ec;
    holder->open(l.endpoint.protocol(), ec);
    if (!ec) holder->bind(l.endpoint, ec);
    if (ec) {
        logLine(l.name + ": refuse: the port is not held (" + ec.message() +
                "), another program may bind it");
        return;
    }
    l.portHolder = std::move(holder);
}

}  // namespace

std::string hostPortOf(const tcp::endpoint& ep) {
    return ep.address().to_string() + ":" + std::to_string(ep.port());
}

bool openAcceptor(asio::io_context& ioc, Listener& l, int backlog, std::string* error) {
    auto acc = std::make_unique<tcp::acceptor>(ioc);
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

void closeListener(Listener& l) {
    ++l.generation;
    if (l.acceptor) {
        asio::error_code ec;
        l.acceptor->close(ec);
        l.acceptor.reset();
    }
    for (plat::Socket s : l.fillers) plat::sockClose(s);
    l.fillers.clear();
    if (l.portHolder) {
        asio::error_code ec;
        l.portHolder->close(ec);
        l.portHolder.reset();
    }
    if (l.retry) l.retry->cancel();
    l.applied = Fault::Listen::Refuse;
}

bool applyListen(asio::io_context& ioc, Listener& l, std::string* error) {
    Fault::Listen want = l.fault.listen;
    if (want == l.applied) return true;
    closeListener(l);
    if (want == Fault::Listen::Refuse) {
        holdPort(ioc, l);
        return true;
    }

    if (want == Fault::Listen::Normal) {
        if (!openAcceptor(ioc, l, asio::socket_base::max_listen_connections, error)) return false;
        l.applied = want;
        acceptConnections(l);
        return true;
    }
    if (!openAcceptor(ioc, l, 0, error)) return false;
    l.applied = want;
    fillBlackhole(l);
    return true;
}

void acceptConnections(Listener& l) {
    if (!l.acceptor) return;
    unsigned gen = l.generation;
    l.acceptor->async_accept([&l, gen](const asio::error_code& ec, tcp::socket s) {
        if (gen != l.generation) {
            // Accepted just before the listener was replaced: still a real
            // client, served; the new acceptor has its own accept.
            if (!ec) serveConnection(l, std::move(s));
            return;
        }
        if (ec == asio::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors and the like: try again a little later
            // instead of spinning.
            logLine(l.name + ": accept failed: " + ec.message());
            if (!l.retry)
                l.retry = std::make_unique<asio::steady_timer>(l.acceptor->get_executor());
            l.retry->expires_after(std::chrono::milliseconds(kAcceptRetryMs));
            l.retry->async_wait([&l, gen](const asio::error_code& e) {
                if (!e && gen == l.generation) acceptConnections(l);
            });
            return;
        }
        serveConnection(l, std::move(s));
        acceptConnections(l);
    });
}

void recordRequest(Listener& l, const std::string& text) {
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

}  // namespace qurolab
