// The portal speed probe: one detached worker per portal times a TCP
// connection (direct or through the proxy); the start-up waits for all of
// them at most 500 ms, and a portal whose figure is not in by then gets
// 10000. Late workers post into state that stays alive until the last of
// them is done and the start-up has collected.
#pragma once

#include <cstdint>
#include <vector>

#include "zmquro.h"

namespace zmq {

struct PortalSpeed {
    char addr[68];
    std::int32_t port;
    std::int32_t speed;
    bool reached;  // the probe's connection was made
};

constexpr std::int32_t kSpeedNotMeasured = 10000;
constexpr int kProbeWaitMs = 500;

class SpeedProbe {
public:
    // `proxy` is the caller's, borrowed for the probe's life: each worker
    // gets a copy of its own, since it may outlive the start-up.
    SpeedProbe(const ProxyInfo& proxy, std::int32_t timeoutMs);
    SpeedProbe(const SpeedProbe&) = delete;
    SpeedProbe& operator=(const SpeedProbe&) = delete;
    // Fills every element's speed; the list's order is unchanged. Throws
    // std::bad_alloc, before any worker starts, when the run's shared state
    // cannot be made.
    void probeSpeeds(std::vector<PortalSpeed>& list);

private:
    const ProxyInfo& proxy_;
    std::int32_t timeoutMs_;
};

void probeSpeeds(const ProxyInfo& proxy, std::vector<PortalSpeed>& list, std::int32_t timeoutMs);

// Ascending by speed as signed values; equal speeds keep their order.
void orderBySpeed(std::vector<PortalSpeed>& list);

}  // namespace zmq
