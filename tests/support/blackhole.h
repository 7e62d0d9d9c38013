// A loopback port that accepts TCP handshakes for nobody: a listener whose
// tiny backlog is kept full and never accepted from, so a further connect
// hangs until the client's own time-out. Filled the way the lab fills its
// blackholes (lab/backlog.h).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace testsupport {

class Blackhole {
public:
    // On 127.0.0.1, or on ::1 with `family` V6 (port 0 where that loopback
    // is missing or its queue cannot be filled).
    explicit Blackhole(plat::Family family = plat::Family::V4);
    ~Blackhole();
    Blackhole(const Blackhole&) = delete;
    Blackhole& operator=(const Blackhole&) = delete;
    std::uint16_t port() const { return port_; }

private:
    plat::Socket listener_ = plat::kInvalidSocket;
    std::vector<plat::Socket> fillers_;
    std::uint16_t port_ = 0;
};

}  // namespace testsupport
