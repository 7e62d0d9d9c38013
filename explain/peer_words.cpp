// Plain words for peers' answers and socket errors (see peer_words.h).
#include "peer_words.h"

namespace quroexplain {

std::string addressText(const std::string& host, int port) {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string field(const std::string& record, int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) {
        start = record.find('|', start);
        if (start == std::string::npos) return "";
        ++start;
    }
    const std::size_t end = record.find('|', start);
    return record.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string refusal(const std::string& code, const std::string& text) {
    if (text.empty()) return code.empty() ? "no reason given" : code;
    return code + " \"" + text + "\"";
}

std::string withinWords(int overTimeMs) {
    if (overTimeMs > 0) return "within " + std::to_string(overTimeMs) + " ms";
    return "within the time-out of the last QURO_GetSwitchList (3000 ms if there was none)";
}

std::string socketErrorWords(int err, int overTimeMs) {
    switch (err) {
        case 111:    // ECONNREFUSED
        case 10061:  // WSAECONNREFUSED
            return "connection refused (nothing listens on that port, or a firewall rejects "
                   "it)";
        case 110:    // ETIMEDOUT
        case 115:    // EINPROGRESS: still pending when the wait ended
        case 10035:  // WSAEWOULDBLOCK
        case 10036:  // WSAEINPROGRESS
        case 10060:  // WSAETIMEDOUT
            return "no answer to the connection " + withinWords(overTimeMs) +
                   " (the host is down, or a firewall drops the connection)";
        case 113:    // EHOSTUNREACH
        case 10065:  // WSAEHOSTUNREACH
        case 101:    // ENETUNREACH
        case 10051:  // WSAENETUNREACH
            return "no route to the host";
        case 22:     // EINVAL
        case 10022:  // WSAEINVAL
            return "not a usable numeric address";
        default:
            return "connection failed (socket error " + std::to_string(err) + ")";
    }
}

}  // namespace quroexplain
