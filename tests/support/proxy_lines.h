// The run log's lines about a proxy, as the proxy tests read and expect
// them: the lines of the log that name the proxy machine, and the expected
// ones made from the texts of the log's table, with "{P}" where the
// proxy's address and port go until atProxy fills it in.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "log/messages.h"
#include "support/workdir.h"

namespace testsupport {

// The lines of the run log in the current directory that are about a proxy
// (each names the "proxy machine"), in order, from the log's line `from`
// on; without their time and thread stamps.
inline std::vector<std::string> proxyLinesFrom(std::size_t from) {
    const std::vector<std::string> lines = logMessages();
    std::vector<std::string> out;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (lines[i].find("proxy machine") != std::string::npos) out.push_back(lines[i]);
    }
    return out;
}
inline std::vector<std::string> proxyLines() { return proxyLinesFrom(0); }

inline std::string proxyLine(zmq::LogId id) {
    std::string text = zmq::logText(id);
    const std::size_t at = text.find("%s:%d");
    if (at != std::string::npos) text.replace(at, 5, "{P}");
    return text;
}

// `line` with its "{P}" as the proxy's "ADDR:PORT".
inline std::string atProxy(std::string line, const std::string& where) {
    const std::size_t at = line.find("{P}");
    if (at != std::string::npos) line.replace(at, 3, where);
    return line;
}

// Each of `lines` with its "{P}" as the proxy on loopback at `port`.
inline std::vector<std::string> atProxy(const std::vector<std::string>& lines, int port) {
    const std::string where = "127.0.0.1:" + std::to_string(port);
    std::vector<std::string> out;
    for (const std::string& l : lines) out.push_back(atProxy(l, where));
    return out;
}

// A line about a target: "{P}" for the proxy, then the target's address
// and port, and the number the proxy answered where the line has one.
inline std::string targetLine(zmq::LogId id, const std::string& addr, int port,
                              std::optional<int> code = std::nullopt) {
    std::string text = proxyLine(id);
    const std::size_t at = text.find("%s:%d");
    if (at != std::string::npos) text.replace(at, 5, addr + ":" + std::to_string(port));
    const std::size_t n = text.find("%d");
    if (n != std::string::npos && code) text.replace(n, 2, std::to_string(*code));
    return text;
}

// The lines every dialogue writes: connected, and closed (by SOCKS after a
// failure, by HTTP after a failure and after the last refusal).
inline const std::string kConnected = proxyLine(zmq::LogId::ProxyConnected);
inline const std::string kSocksClose = proxyLine(zmq::LogId::ProxyClosed);
inline const std::string kHttpClose = proxyLine(zmq::LogId::HttpClosed);
// An HTTP proxy's answer that says it could not connect the target (its
// head holds "Connection refuesed").
inline const std::string kTargetFail = proxyLine(zmq::LogId::HttpTargetRefused);

}  // namespace testsupport
