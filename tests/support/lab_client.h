// The tests' side of quro-lab's control mode: one control connection, and
// with it one scenario of portals and gateways that lives until the client
// is destroyed. The control server's address comes from the environment
// variable QURO_LAB_CONTROL ("127.0.0.1:PORT"), which CTest sets for the
// tests registered with the lab fixture. Portable: the Windows tests under
// Wine use it to reach the Linux lab on loopback.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace testsupport {

class LabClient {
public:
    enum class Target { Portal, Gateway };

    // Connects to the control server; ok() tells whether that worked.
    LabClient();
    ~LabClient();
    LabClient(const LabClient&) = delete;
    LabClient& operator=(const LabClient&) = delete;

    // QURO_LAB_CONTROL, or null when it is not set.
    static const char* controlAddress();

    bool ok() const { return sock_ != plat::kInvalidSocket; }
    // Why the last call failed: the lab's own error text, or what went
    // wrong on the control connection.
    const std::string& error() const { return error_; }

    // Replaces this connection's scenario; on success portals() and
    // gateways() hold the ports the lab listens on.
    bool load(const nlohmann::json& config);
    const std::vector<int>& portals() const { return portals_; }
    const std::vector<int>& gateways() const { return gateways_; }
    // Replaces the whole fault set of one listener.
    bool fault(Target t, int index, const nlohmann::json& fault);
    // The exact request texts the listener decoded, in order.
    bool received(Target t, int index, std::vector<std::string>* out);
    bool clear();

    // One command and its reply; {"ok":false,"error":...} when the control
    // connection fails.
    nlohmann::json command(const nlohmann::json& cmd);

private:
    bool expectOk(const nlohmann::json& reply);

    plat::Socket sock_ = plat::kInvalidSocket;
    std::string error_;
    std::string pending_;  // received after the last reply's line end
    std::vector<int> portals_;
    std::vector<int> gateways_;
};

}  // namespace testsupport
