// Run log lines for the tests of a call's story (the explanation library's
// and quro-query's -v), written as the library writes them, from the run
// log's message table.
#pragma once

#include <string>
#include <vector>

#include "explain/run_log_lines.h"
#include "log/line_reader.h"

namespace testsupport {

// The messages as lines of thread "7", each seen 5 ms after the one before.
inline std::vector<quroexplain::StampedLine> stamped(const std::vector<std::string>& messages) {
    std::vector<quroexplain::StampedLine> out;
    long ms = 0;
    for (const std::string& m : messages) out.push_back({ms += 5, "7", m});
    return out;
}

// The lines of one resolution through portal 127.0.0.1:47001 whose lookup
// lists gateway 127.0.0.1:47101, which refuses the login of customer 803
// (the lab's customer whose login every gateway refuses).
inline std::vector<std::string> refusedResolution() {
    using zmq::formatLogLine;
    using zmq::LogId;
    return {formatLogLine<LogId::PortalConnectBegin>(),
            formatLogLine<LogId::PortalConnected>("127.0.0.1", 47001, 0),
            formatLogLine<LogId::LookupRequest>("R|9000|803|"),
            formatLogLine<LogId::LookupAnswer>("A|9000|803||Y|0|||||||||||1|x|"),
            formatLogLine<LogId::PortalClosed>("127.0.0.1", 47001),
            formatLogLine<LogId::GatewayConnectBegin>(),
            formatLogLine<LogId::GatewayConnected>("127.0.0.1", 47101, 0),
            formatLogLine<LogId::LoginRequest>("127.0.0.1", 47101, "R|5001||5001||P_zmquro|803|"),
            formatLogLine<LogId::LoginAnswer>("127.0.0.1", 47101, "A|5001|803|N|-1|unknown|"),
            formatLogLine<LogId::LoginRefused>("127.0.0.1", 47101),
            formatLogLine<LogId::GatewayClosed>("127.0.0.1", 47101)};
}

// The parts one after the other.
inline std::vector<std::string> joined(const std::vector<std::vector<std::string>>& parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace testsupport
