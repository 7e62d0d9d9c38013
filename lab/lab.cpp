/*
 * Owns a scenario's listeners and the one thread that serves them. start() builds the listeners
 * from the config, binds them all, applies their faults and only then launches the thread; stop()
 * undoes this in reverse, joining the thread before it touches the listeners. In between,
 * setFault, received and clearReceived reach listener state by posting to that thread through onIo
 * and waiting, which takes the place of a lock.
 */
#include "lab/lab.h"

#include <asio.hpp>
#include <future>
#include <optional>
#include <thread>
#include <utility>

#include "lab/io_thread.h"
#include "lab/listener.h"
#include "frame.h"

namespace qurolab {

using asio::ip::tcp;

struct Lab::Impl {
    Config config;
    std::unique_ptr<asio::io_context> ioc;
    // Keeps run() from returning when no operation is pending, as when every listener refuses.
    // Without it the thread would end and a later onIo would wait forever.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    std::vector<std::unique_ptr<Listener>> listeners;  // portals, then gateways
    std::vector<std::string> gatewayAddrs;             // "host:port" of each gateway

    explicit Impl(Config c) : config(std::move(c)) {}

    // Gateways follow the portals in one vector: with 2 portals, gateway 1 is listeners[3]. The
    // second test covers a lab not yet started, whose config has entries but whose listeners are
    // still empty; the result is then null.
    Listener* find(Target t, std::size_t index) {
        std::size_t base = t == Target::Portal ? 0 : config.portals.size();
        std::size_t n = t == Target::Portal ? config.portals.size() : config.gateways.size();
        if (index >= n || base + index >= listeners.size()) return nullptr;
        return listeners[base + index].get();
    }

    // Runs f on the lab's thread (directly while no thread runs) and waits.
    template <class F>
    void onIo(F&& f) {
        // Posting from the lab's own thread and waiting would deadlock, so f runs in place there.
        if (!thread.joinable() || std::this_thread::get_id() == thread.get_id()) {
            f();
            return;
        }
        std::promise<void> done;
        // Capturing by reference works because the caller stays blocked, with f and done alive,
        // until the handler has run.
        asio::post(*ioc, [&] {
            f();
            done.set_value();
        });
        done.get_future().wait();
    }
};

Lab::Lab(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {}

Lab::~Lab() { stop(); }

bool Lab::start(std::string* error) {
    Impl& m = *impl_;
    // A running lab is left as it is. After stop() the context is gone, so a new start() builds
    // everything again from the config.
    if (m.ioc) return true;
    // libgcrypt's first initialisation must not race another thread's use
    // of it: a process may hold a second copy of the codec (the library's
    // codec module) that initialises it too, so the lab's copy does it here,
    // before the lab's thread starts.
    morv::cryptoInit();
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
        l->gatewayAddrs = &m.gatewayAddrs;
        asio::error_code ec;
        l->endpoint =
            tcp::endpoint(asio::ip::make_address(address, ec), static_cast<unsigned short>(port));
        m.listeners.push_back(std::move(l));
        // The pointer stays valid as the vector grows, since the vector holds unique_ptrs; the
        // loops below use it to set portal or gateway.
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
        if (!openAcceptor(*m.ioc, *l, asio::socket_base::max_listen_connections, &err)) {
            // stop() must come before clear(): it closes the listeners and destroys the context
            // they were opened on.
            stop();
            m.listeners.clear();
            if (error) *error = err;
            return false;
        }
        // Lets applyListen below see what is open: a normal listener is left alone, another is
        // closed and reopened on the port found here.
        l->applied = Fault::Listen::Normal;
        acceptConnections(*l);
    }
    // Filled only now because a configured port 0 has become a real one through the bind. The
    // listeners already point at this vector, and no lab thread is reading it yet.
    m.gatewayAddrs.clear();
    for (std::size_t i = 0; i < m.config.gateways.size(); ++i) {
        m.gatewayAddrs.push_back(hostPort(Target::Gateway, i));
    }
    for (auto& l : m.listeners) {
        if (!applyListen(*m.ioc, *l, &err)) {
            stop();
            if (error) *error = err;
            return false;
        }
    }

    m.work.emplace(m.ioc->get_executor());
    m.thread = runIoThread(*m.ioc, "");
    return true;
}

void Lab::stop() {
    Impl& m = *impl_;
    if (!m.ioc) return;
    // Not joinable when start() failed before launching the thread; the listeners are still closed
    // below.
    if (m.thread.joinable()) {
        m.work.reset();
        m.ioc->stop();
        m.thread.join();
    }
    for (auto& l : m.listeners) {
        closeListener(*l);
        // The timer belongs to the context and has to be destroyed before it.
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
            // Without a context the fault is only stored, and the next start() replaces it with
            // the configured one.
            ok = !m.ioc || applyListen(*m.ioc, *l, &err);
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
    // Copied on the lab's thread, so no request is appended meanwhile. Records can still be read
    // after stop().
    m.onIo([&] { *out = l->received; });
    return true;
}

void Lab::clearReceived() {
    Impl& m = *impl_;
    m.onIo([&] {
        for (auto& l : m.listeners) {
            l->received.clear();
            // Lets the notice about a full record be logged again the next time the limit is
            // reached.
            l->receivedFullLogged = false;
        }
    });
}

const char* targetName(Target t) { return t == Target::Portal ? "portal" : "gateway"; }

}  // namespace qurolab
