// The checks of quro-query's arguments (see query_args.h).
#include "query_args.h"

#include <cstdlib>

#include "explain/peer_words.h"
#include "portal/cust_no.h"
#include "text/address.h"

namespace quroquery {

namespace {

// Compares against the range itself, so the result does not hang on the locale, and a negative
// char is simply no digit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isDigits(const std::string& s) {
    // The empty text has to fail here: strtoll would read it as 0, which parseGatewayType accepts.
    if (s.empty()) return false;
    for (char c : s) {
        if (!isDigit(c)) return false;
    }
    return true;
}

// A whole number from 0 to `max`, without sign, blanks or leading zeros
// beyond a lone "0" (so "010" is not read as ten by one tool and eight by
// another).
bool parseBounded(const std::string& s, long long max, long long* value) {
    // Ten digits are enough for 2147483647, the largest limit in use, and keep strtoll far from
    // overflow. "2147483648" passes this line and is refused by the comparison with `max`.
    if (!isDigits(s) || s.size() > 10 || (s.size() > 1 && s[0] == '0')) return false;
    const long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (v > max) return false;
    *value = v;
    return true;
}

// The address forms the library connects to: numericEndpoint's own check
// (inet_addr's IPv4 forms, the RFC 4291 IPv6 forms, no unspecified
// address), written in the form asked for (an IPv4-mapped IPv6 text is
// one, though the library reaches its IPv4 host).
bool isNumericAddress(const std::string& s, plat::Family family) {
    plat::SockAddr a;
    return zmq::numericEndpoint(s.c_str(), 1, &a) &&
           zmq::isIPv6Literal(s.c_str()) == (family == plat::Family::V6);
}

// Customer numbers as the library takes them (its own check decides; the
// number also names the centre-code file), with the reason a refused one
// fails.
std::string checkCustomer(const std::string& s) {
    // The library's verdict comes first and is final; the tests below only choose the words for a
    // number already refused.
    if (zmq::isUsableCustNo(s.c_str())) return "";
    if (s.empty() || s.size() > 63) return "a customer number has 1 to 63 characters";
    for (char c : s) {
        const bool ok =
            isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
        if (!ok) return "a customer number holds only letters, digits, '-' and '_'";
    }
    return "a Windows device name (CON, NUL, COM1, ...) is no customer number";
}

}  // namespace

std::string parseHostPort(const std::string& text, HostPort* out) {
    std::string host, port;
    bool v6 = false;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            return "expected [IPV6-ADDRESS]:PORT";
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
        if (!isNumericAddress(host, plat::Family::V6))
            return "'" + host + "' is not a numeric IPv6 address";
        v6 = true;
    } else {
        const std::size_t colon = text.find(':');
        if (colon == std::string::npos) return "expected ADDRESS:PORT";
        if (text.find(':', colon + 1) != std::string::npos) {
            return "an IPv6 address goes in brackets: [ADDRESS]:PORT";
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (!isNumericAddress(host, plat::Family::V4)) {
            return "'" + host +
                   "' is not a numeric IPv4 address (inet_addr's forms such as 10.1.2.3, not "
                   "0.0.0.0 or 255.255.255.255; host names are not resolved)";
        }
    }
    long long p = 0;
    if (!parseBounded(port, 65535, &p) || p < 1) {
        return "the port must be a number from 1 to 65535";
    }
    out->host = host;
    out->port = static_cast<int>(p);
    out->v6 = v6;
    return "";
}

// Takes the text apart from the left: scheme, user, then the rest through parseHostPort. Fields of
// `out` are filled on the way, so after a refusal it may hold a kind or user and must not be used.
std::string parseProxy(const std::string& text, ProxyUrl* out) {
    const std::size_t sep = text.find("://");
    if (sep == std::string::npos) return "expected socks4://, socks5:// or http:// and HOST:PORT";
    const std::string scheme = text.substr(0, sep);
    std::string rest = text.substr(sep + 3);
    if (scheme == "socks4") {
        out->kind = ProxyKind::Socks4;
    } else if (scheme == "socks5") {
        out->kind = ProxyKind::Socks5;
    } else if (scheme == "http") {
        out->kind = ProxyKind::Http;
    } else {
        return "unknown proxy kind '" + scheme + "' (socks4, socks5 or http)";
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    const std::size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        out->user = rest.substr(0, at);
        rest = rest.substr(at + 1);
        if (out->user.find(':') != std::string::npos) {
            return std::string("a password is never taken from the command line: set ") +
                   kPasswordVariable + " or type it at the prompt";
        }
        if (out->user.empty()) return "the user name before '@' is empty";
        if (out->kind == ProxyKind::Socks4) return "a SOCKS4 proxy takes no user name";
        // proxyUserName holds 127 characters and a NUL.
        if (out->user.size() > 127) return "the user name is longer than 127 characters";
    }
    // The library reaches the proxy machine by its numeric address, IPv4 or
    // IPv6, whatever the portals' family.
    return parseHostPort(rest, &out->at);
}

std::string parseTimeout(const std::string& text, std::int32_t* ms) {
    long long v = 0;
    // The limit is the largest int32_t, so the cast below loses nothing; "0" passes parseBounded
    // and is refused by the second test.
    if (!parseBounded(text, 2147483647LL, &v) || v < 1) {
        return "the time-out must be a whole number of milliseconds above 0";
    }
    *ms = static_cast<std::int32_t>(v);
    return "";
}

std::string parseGatewayType(const std::string& text, std::int32_t* type) {
    long long v = 0;
    if (!parseBounded(text, 2147483647LL, &v)) return "the type must be a whole number from 0";
    *type = static_cast<std::int32_t>(v);
    return "";
}

std::string parseProducer(const std::string& text, char* producer) {
    if (text.empty()) {
        *producer = '\0';
        return "";
    }
    // Where char is signed, bytes above 0x7F are negative and fail the lower bound; where it is
    // unsigned, they fail the upper one. A blank (0x20) is refused too.
    if (text.size() != 1 || text[0] < 0x21 || text[0] > 0x7E) {
        return "takes exactly one character (printable ASCII)";
    }
    *producer = text[0];
    return "";
}

// Stops at the first refusal, with the options checked before it already stored, so `out` is ready
// for runSession only after "".
std::string checkOptions(const RawOptions& raw, Options* out) {
    if (raw.portals.empty()) return "--portal is required";
    // fillRecords in session.cpp copies the portals without a bound of its own and relies on this
    // limit.
    if (raw.portals.size() > 16) return "at most 16 portals";
    out->portals.clear();
    for (const std::string& t : raw.portals) {
        HostPort p;
        const std::string why = parseHostPort(t, &p);
        if (!why.empty()) return "--portal " + t + ": " + why;
        out->portals.push_back(p);
    }
    if (!raw.proxy.empty()) {
        const std::string why = parseProxy(raw.proxy, &out->proxy);
        // Unlike --portal, the message does not repeat the option's text, which may hold a
        // password.
        if (!why.empty()) return "--proxy: " + why;
    }
    std::string why = checkCustomer(raw.customer);
    if (!why.empty()) return "--customer '" + raw.customer + "': " + why;
    out->customer = raw.customer;
    why = parseGatewayType(raw.type, &out->type);
    if (!why.empty()) return "--type " + raw.type + ": " + why;
    if (raw.family != "ipv4" && raw.family != "ipv6") {
        return "--family " + raw.family + ": ipv4 or ipv6";
    }
    out->ipv6 = raw.family == "ipv6";
    why = parseTimeout(raw.timeout, &out->timeout);
    if (!why.empty()) return "--timeout " + raw.timeout + ": " + why;
    why = parseProducer(raw.producer, &out->producer);
    if (!why.empty()) return "--producer " + why;
    // Tests whether the options were given, not their values, so even "--type 2", the default, is
    // refused beside --restore. The caller must have set `restore` and `fresh` before.
    if (out->restore && (out->fresh || raw.typeGiven || raw.familyGiven || raw.timeoutGiven)) {
        // The resolution always uses gateway type 6 over IPv4 and the time-out
        // of the last query.
        return "--restore takes none of --fresh, --type, --family, --timeout";
    }
    return "";
}

}  // namespace quroquery
