// Classes of cause (see cause_class.h).
#include "cause_class.h"

#include "zmquro.h"
#include "zmquro_explain.h"

namespace quroexplain {

// Sorts failures into cause classes with fixed tables and no shared state. One path maps a library
// error code straight to a class; explainFailure falls back on it when the failed step carries no
// class of its own. The other path takes the number a proxy answered, picks the SOCKS 4, SOCKS 5
// or HTTP table by version, and returns the words together with the class. Unlisted numbers still
// get a result, so callers need no error check.
std::int32_t classOfCode(std::int32_t code) {
    switch (code) {
        case QURO_ERR_NULL_SWITCHLIST:
        case QURO_ERR_NOT_STARTED:
        case QURO_ERR_INVALID_ARGUMENT:
            return QURO_CAUSE_CALLER;
        case QURO_ERR_SOCKET:
            return QURO_CAUSE_SYSTEM;
        case QURO_ERR_CONNECT:
            return QURO_CAUSE_UNREACHABLE;
        case QURO_ERR_KX_SEND:
        case QURO_ERR_KX_RECV:
        case QURO_ERR_REQ_SEND:
        case QURO_ERR_REQ_RECV:
            return QURO_CAUSE_BROKE_OFF;
        case QURO_ERR_KX_ENCODE:
        case QURO_ERR_KX_DECODE:
        case QURO_ERR_REQ_ENCODE:
        case QURO_ERR_REQ_DECODE:
        case QURO_ERR_ANSWER_TOO_LONG:
            return QURO_CAUSE_MISMATCH;
        case QURO_ERR_PORTAL_REFUSED:
            return QURO_CAUSE_PORTAL_REFUSED;
        case QURO_ERR_CENTER_DISABLED:
            return QURO_CAUSE_CENTRE_DISABLED;
        case QURO_ERR_NO_GATEWAYS:
            return QURO_CAUSE_NO_GATEWAYS;
        case QURO_ERR_NO_LOOKUP_GATEWAY:
            return QURO_CAUSE_NO_LOOKUP_GATEWAY;
        case QURO_ERR_LOGIN_REFUSED:
            return QURO_CAUSE_LOGIN_REFUSED;
        case QURO_ERR_NO_CENTER_CODE:
            return QURO_CAUSE_NO_CENTRE_CODE;
        case QURO_ERR_PROXY_CONNECT:
            return QURO_CAUSE_PROXY_UNREACHABLE;
        case QURO_ERR_PROXY_TYPE:
            return QURO_CAUSE_PROXY_TYPE;
        // A failed step without a class whose code also lands here stays unknown in the
        // explanation.
        default:
            return QURO_CAUSE_UNKNOWN;
    }
}

namespace {

// SOCKS 4 replies (the second byte): 90 grants, 91 to 93 refuse. The
// library logs 90 only when the answer's first byte was not 0.
ProxyAnswer socks4Answer(int code) {
    // Built before the switch so that an unlisted code is still quoted: 200 gives "SOCKS 4 reply
    // 200".
    const std::string reply = "SOCKS 4 reply " + std::to_string(code);
    switch (code) {
        case 90:
            return {reply, "granted, but the answer's first byte was not 0",
                    QURO_CAUSE_PROXY_PROTOCOL};
        case 91:
            // Some proxies (dante) answer 91 for their rules' refusals too.
            return {reply, "request rejected or failed (the address did not answer, or its rules)",
                    QURO_CAUSE_PROXY_TARGET,
                    "the proxy refused the connection or could not reach the address"};
        case 92:
            // With three initializers head stays empty, which leaves the leading words to the
            // class.
            return {reply, "rejected, it cannot reach the client's identd", QURO_CAUSE_PROXY_RULES};
        case 93:
            return {reply, "rejected, the identd user differs", QURO_CAUSE_PROXY_RULES};
        default:
            return {reply, "no SOCKS 4 reply code", QURO_CAUSE_PROXY_PROTOCOL};
    }
}

// SOCKS 5 replies (RFC 1928, the second byte): 0 succeeded, 1 to 8 refuse.
ProxyAnswer socks5Answer(int code) {
    // The row's position is the reply code, so the order matters: row 5 is "connection refused". A
    // row inserted in the middle would shift the meaning of those after it.
    static const struct {
        const char* meaning;
        std::int32_t causeClass;
    } kReplies[] = {
        {"succeeded, but with a bound address the library cannot measure",
         QURO_CAUSE_PROXY_PROTOCOL},
        {"general SOCKS server failure", QURO_CAUSE_PROXY_TARGET},
        {"connection not allowed by its rules", QURO_CAUSE_PROXY_RULES},
        {"network unreachable", QURO_CAUSE_PROXY_TARGET},
        {"host unreachable", QURO_CAUSE_PROXY_TARGET},
        {"connection refused", QURO_CAUSE_PROXY_TARGET},
        {"TTL expired", QURO_CAUSE_PROXY_TARGET},
        {"command not supported (it makes no connections for clients)", QURO_CAUSE_PROXY_PROTOCOL},
        {"address type not supported (it takes no address of this family)", QURO_CAUSE_PROXY_TYPE},
    };
    const std::string reply = "SOCKS 5 reply " + std::to_string(code);
    // Must come before the table is indexed: 9 or -1 would read outside its nine rows. The bound
    // has to follow the table's size.
    if (code < 0 || code > 8) return {reply, "no SOCKS 5 reply code", QURO_CAUSE_PROXY_PROTOCOL};
    // The rows have no field for leading words, so the one reply that needs its own is handled
    // apart.
    if (code == 8) {
        return {reply, kReplies[code].meaning, kReplies[code].causeClass,
                "the proxy cannot carry the address"};
    }
    return {reply, kReplies[code].meaning, kReplies[code].causeClass};
}

// HTTP CONNECT's status codes (RFC 9110; 511: RFC 6585).
ProxyAnswer httpAnswer(int status) {
    const std::string reply = "HTTP status " + std::to_string(status);
    // Statuses with a specific meaning are matched first. 501, 505 and 511 would otherwise fall
    // into the 5xx range below and be blamed on the target address.
    switch (status) {
        case 401:
            return {reply, "Unauthorized", QURO_CAUSE_PROXY_CREDENTIALS};
        case 407:
            return {reply, "Proxy Authentication Required", QURO_CAUSE_PROXY_CREDENTIALS};
        case 403:
            return {reply, "its access rules forbid the connection", QURO_CAUSE_PROXY_RULES};
        case 501:
            return {reply, "Not Implemented: it makes no CONNECT tunnels",
                    QURO_CAUSE_PROXY_PROTOCOL, "the proxy does not support CONNECT"};
        case 505:
            return {reply, "HTTP Version Not Supported: it takes no HTTP/1.0 request",
                    QURO_CAUSE_PROXY_PROTOCOL,
                    "the proxy does not take the request's HTTP version"};
        case 511:
            return {reply, "Network Authentication Required: the network asks for a sign-in first",
                    QURO_CAUSE_PROXY_CREDENTIALS,
                    "the network asks for a sign-in before the proxy can be used"};
        default:
            break;
    }
    // Takes the remaining server errors, such as 502 and 504.
    if (status >= 500 && status <= 599) {
        return {reply, "the proxy could not reach the address", QURO_CAUSE_PROXY_TARGET};
    }
    // Replaces the prepared reply, since "HTTP status -1" would quote a status the proxy never
    // sent.
    if (status <= 0) {
        return {"no HTTP status", "the proxy's answer has no status line",
                QURO_CAUSE_PROXY_PROTOCOL};
    }
    if (status >= 200 && status <= 299) {
        return {reply, "but its header block did not end where the library reads it",
                QURO_CAUSE_PROXY_PROTOCOL};
    }
    // What is left: 1xx, 3xx, the 4xx codes not listed above, such as 404, and anything from 600
    // up.
    return {reply, "not an answer to a CONNECT", QURO_CAUSE_PROXY_PROTOCOL};
}

}  // namespace

// The same number means different things by version: 91 is a refusal in SOCKS 4 but no reply code
// in SOCKS 5. Any version other than 4 or 5 is read as HTTP.
ProxyAnswer proxyAnswer(int version, int code) {
    if (version == 4) return socks4Answer(code);
    if (version == 5) return socks5Answer(code);
    return httpAnswer(code);
}

}  // namespace quroexplain
