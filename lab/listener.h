// One portal or gateway of a running lab: where it listens, the fault it
// shows, the connections it serves and the requests it has recorded. Only
// the lab's thread touches a listener once the lab runs.
#pragma once

#include <asio.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "lab/config.h"
#include "lab/lab.h"
#include "platform/platform.h"

namespace qurolab {

struct Listener {
    Target kind = Target::Portal;
    std::size_t index = 0;
    std::string name;        // "portal 0"
    std::string configPath;  // "portals[0]"
    const PortalConfig* portal = nullptr;
    const GatewayConfig* gateway = nullptr;
    // "host:port" of every gateway of the lab, for the portal's lists; owned
    // by the lab.
    const std::vector<std::string>* gatewayAddrs = nullptr;
    std::string key;
    asio::ip::tcp::endpoint endpoint;  // the bound address, port included
    Fault fault;
    // What is open now: an accepting listener (Normal), a listener that
    // never accepts and whose backlog is full (Blackhole), or only a socket
    // bound to the port without listening (Refuse), which keeps other
    // programs from binding it while connects to it are refused.
    Fault::Listen applied = Fault::Listen::Refuse;
    std::unique_ptr<asio::ip::tcp::acceptor> acceptor;
    std::unique_ptr<asio::ip::tcp::socket> portHolder;
    std::vector<plat::Socket> fillers;
    std::unique_ptr<asio::steady_timer> retry;
    unsigned generation = 0;  // bumped whenever the acceptor is replaced
    std::size_t sessions = 0;
    std::vector<std::string> received;
    bool receivedFullLogged = false;
};

std::string hostPortOf(const asio::ip::tcp::endpoint& ep);

// Binds l.endpoint (port 0: a free one, then kept in l.endpoint) and listens
// with `backlog`. False with *error naming the listener's key.
bool openAcceptor(asio::io_context& ioc, Listener& l, int backlog, std::string* error);
// Closes the acceptor, the blackhole's own connections and the port's
// holder: connects are refused until the listener opens again.
// Connections under way go on.
void closeListener(Listener& l);
// Opens or closes the listener as its fault's `listen` says, when that
// differs from what is open now; a refusing one holds its port where the
// system allows (see Listener::portHolder).
bool applyListen(asio::io_context& ioc, Listener& l, std::string* error);
// Accepts connections and serves each, until the acceptor is replaced or
// closed.
void acceptConnections(Listener& l);
// Keeps a decoded request text, up to the listener's bound.
void recordRequest(Listener& l, const std::string& text);

}  // namespace qurolab
