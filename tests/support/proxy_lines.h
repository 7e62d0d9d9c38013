// The run log's lines about a proxy as the proxy tests compare them: texts
// of the log's table, with "{P}" where the proxy's address and port go.
#pragma once

#include <string>

#include "log/messages.h"

namespace testsupport {

inline std::string proxyLine(zmq::LogId id) {
    std::string text = zmq::logText(id);
    const std::size_t at = text.find("%s:%d");
    if (at != std::string::npos) text.replace(at, 5, "{P}");
    return text;
}

// The lines every dialogue writes: connected, and closed after a failure.
inline const std::string kConnected = proxyLine(zmq::LogId::ProxyConnected);
inline const std::string kSocksClose = proxyLine(zmq::LogId::ProxyClosed);
inline const std::string kHttpClose = proxyLine(zmq::LogId::HttpClosed);
// A target the proxy could not reach, or one it cannot carry.
inline const std::string kTargetFail = proxyLine(zmq::LogId::HttpTargetRefused);

}  // namespace testsupport
