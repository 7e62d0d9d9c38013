// The run log's lines about a proxy as the proxy tests compare them: texts
// of the log's table, with "{P}" where the proxy's address and port go.
#pragma once

#include <optional>
#include <string>

#include "log/messages.h"

namespace testsupport {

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

// The lines every dialogue writes: connected, and closed after a failure.
inline const std::string kConnected = proxyLine(zmq::LogId::ProxyConnected);
inline const std::string kSocksClose = proxyLine(zmq::LogId::ProxyClosed);
inline const std::string kHttpClose = proxyLine(zmq::LogId::HttpClosed);
// A target the proxy could not reach, or one it cannot carry.
inline const std::string kTargetFail = proxyLine(zmq::LogId::HttpTargetRefused);

}  // namespace testsupport
