// The lab server: the portals and gateways of one scenario on loopback
// listeners, served by one thread of its own. Embeddable (a test fixture
// constructs it, starts it on ephemeral ports and lets the destructor stop
// it) and the engine behind the quro-lab binary and its control mode.
//
// Threads: start, stop and the destructor belong to the owner's thread. The
// other members may be called from any thread but never from inside the
// lab's own thread (they hand their work to it and wait).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lab/config.h"

namespace qurolab {

enum class Target { Portal, Gateway };

class Lab {
public:
    explicit Lab(Config config);
    ~Lab();
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    // Binds every listener (port 0: a free port chosen by the system),
    // applies each listener's configured fault and starts serving. False
    // with *error when a listener cannot be bound; nothing keeps running
    // then.
    bool start(std::string* error);
    // Closes every listener and connection and joins the lab's thread. Safe
    // to call more than once; the destructor calls it.
    void stop();

    std::size_t count(Target t) const;
    // The bound port and "host:port" of listener `index` (0 / empty when
    // out of range). Fixed from start on, also while a fault closes the
    // listener.
    std::uint16_t port(Target t, std::size_t index) const;
    std::string hostPort(Target t, std::size_t index) const;

    // Replaces the listener's whole fault set; connections already under
    // way keep the faults they started with for the steps already taken.
    bool setFault(Target t, std::size_t index, const Fault& fault, std::string* error);
    // The decoded request texts the listener received, in arrival order
    // over all its connections.
    bool received(Target t, std::size_t index, std::vector<std::string>* out,
                  std::string* error) const;
    void clearReceived();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

const char* targetName(Target t);

}  // namespace qurolab
