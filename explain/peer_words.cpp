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

namespace {

std::string socksWords(int version, int code) {
    const std::string head = "SOCKS " + std::to_string(version) + " reply " + std::to_string(code);
    if (version == 4) {
        switch (code) {
            case 91:
                return head +
                       ": request rejected or failed (its rules, or the address did not "
                       "answer)";
            case 92:
                return head + ": rejected, it cannot reach the client's identd";
            case 93:
                return head + ": rejected, the identd user differs";
            default:
                return head;
        }
    }
    static const char* const kSocks5[] = {
        "succeeded",
        "general SOCKS server failure",
        "connection not allowed by its rules",
        "network unreachable",
        "host unreachable",
        "connection refused",
        "TTL expired",
        "command not supported",
        "address type not supported",
    };
    if (code >= 1 && code <= 8) return head + ": " + kSocks5[code];
    return head;
}

std::string httpWords(int status) {
    const std::string head = "HTTP status " + std::to_string(status);
    switch (status) {
        case 401:
        case 407:
            return head + ": the proxy wants other credentials (the user name or password)";
        case 403:
            return head + ": its access rules forbid the connection";
        case 502:
        case 503:
        case 504:
            return head + ": the proxy could not reach the address";
        default:
            return status <= 0 ? "no HTTP status in the proxy's answer" : head;
    }
}

}  // namespace

std::string proxyAnswerWords(int version, int code) {
    return version == 0 ? httpWords(code) : socksWords(version, code);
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
            return "no answer to the connection within " + std::to_string(overTimeMs) +
                   " ms (the host is down, or a firewall drops the connection)";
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
