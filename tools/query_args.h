// quro-query's arguments as plain values: the checks that turn the texts of
// the command line into what the library is given. Pure functions (no
// console, no files, no library), so that every refusal is unit-tested.
//
// Each check returns an empty text on success; otherwise the reason for the
// refusal, to be printed after the option's name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quroquery {

// The environment variable that holds the proxy password. A password never
// comes from the command line, where other users of the machine can see it.
constexpr const char* kPasswordVariable = "QURO_PROXY_PASSWORD";

// A numeric address and port. Address texts go to the library as they are
// and are never resolved, so only numeric forms are accepted.
struct HostPort {
    std::string host;
    int port = 0;
    bool v6 = false;
};

// "ADDR:PORT" with a dotted IPv4 address (four octets 0 to 255), or
// "[ADDR6]:PORT" with a numeric IPv6 address; the port 1 to 65535.
std::string parseHostPort(const std::string& text, HostPort* out);

// The proxy kinds of ProxyInfo.type.
enum class ProxyKind { None = 0, Socks4 = 1, Socks5 = 2, Http = 3 };

struct ProxyUrl {
    ProxyKind kind = ProxyKind::None;
    std::string user;
    HostPort at;
};

// socks4://HOST:PORT, socks5://[USER@]HOST:PORT, http://[USER@]HOST:PORT.
// HOST is a numeric IPv4 address or a bracketed IPv6 one; a password in the
// URL is refused.
std::string parseProxy(const std::string& text, ProxyUrl* out);

// The per-connection time-out in milliseconds: a whole number above 0.
std::string parseTimeout(const std::string& text, std::int32_t* ms);

// The gateway type: a whole number 0 to 2147483647.
std::string parseGatewayType(const std::string& text, std::int32_t* type);

// The producer identifier: empty (none) or exactly one printable character.
std::string parseProducer(const std::string& text, char* producer);

// What the command line asks for, checked.
struct Options {
    std::vector<HostPort> portals;
    ProxyUrl proxy;
    std::string customer;
    std::int32_t type = 2;
    bool ipv6 = false;  // the family asked of the portal
    std::int32_t timeout = 3000;
    char producer = '\0';
    bool fresh = false;
    bool restore = false;
    bool json = false;
    bool keepLog = false;
    bool verbose = false;
    std::string workdir;
    std::string library;
};

// The option texts as the command line gave them; `given` flags say which
// optional ones were present at all.
struct RawOptions {
    std::vector<std::string> portals;
    std::string proxy;
    std::string customer;
    std::string type = "2";
    std::string family = "ipv4";
    std::string timeout = "3000";
    std::string producer;
    bool typeGiven = false;
    bool familyGiven = false;
    bool timeoutGiven = false;
};

// Checks every option and fills `out` (its flags and texts already set by
// the caller are kept). Returns "" or the whole message, option included.
std::string checkOptions(const RawOptions& raw, Options* out);

}  // namespace quroquery
