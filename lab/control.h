// Control mode: a TCP server through which programs that cannot embed the
// lab (the Windows tests under Wine) set up and inspect scenarios. One
// newline-terminated JSON command in, one newline-terminated JSON reply out:
//
//   {"cmd":"load","config":{...}}  -> {"ok":true,"portals":[port,...],"gateways":[port,...]}
//   {"cmd":"fault","target":"portal"|"gateway","index":i,"fault":{...}} -> {"ok":true}
//   {"cmd":"received","target":...,"index":i}
//                                  -> {"ok":true,"requests":["R|9000|...",...],"hex":[...]}
//   {"cmd":"clear"}                -> {"ok":true}
//   anything wrong                 -> {"ok":false,"error":"..."}
//
// Each control connection owns one scenario, independent of all others; the
// scenario's listeners close when its connection closes. "requests" are the
// texts with bytes that are not UTF-8 replaced; "hex" holds the exact bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "lab/lab.h"

namespace qurolab {

// The scenario of one control connection and its command interpreter.
class Scenario {
public:
    Scenario();
    ~Scenario();
    // One command line (without its line end) in, one reply line out.
    std::string handle(const std::string& line);

private:
    std::unique_ptr<Lab> lab_;
};

class ControlServer {
public:
    ControlServer();
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Listens on address:port (port 0: a free one) and serves on a thread
    // of its own. False with *error when the address cannot be bound.
    bool start(const std::string& address, int port, std::string* error);
    // Closes the control listener, every control connection and thereby
    // every scenario.
    void stop();
    std::uint16_t port() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qurolab
