// quro-query: a command-line client of the zmquro library.
//
// It loads the library the way a trading terminal does: by file name at run
// time (zmquro.dll beside the program on Windows, libzmquro.so.1 through the
// program's run path on Linux), with the five functions looked up by their
// plain names. It starts the library on the portals given, runs one gateway
// query or one centre-code resolution, prints the result as a table or as
// JSON, and shuts the library down again.
//
// Exit status: 0 success; 1 the library answered with an error code; 2 a
// usage error; 3 the library could not be loaded.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "zmquro.h"

#ifndef ZMQURO_LIBRARY_FILE
#error "ZMQURO_LIBRARY_FILE must be set by the build"
#endif
#ifndef ZMQURO_VERSION
#error "ZMQURO_VERSION must be set by the build"
#endif

namespace {

using Json = nlohmann::ordered_json;

constexpr int kExitLibraryError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoLibrary = 3;

// The environment variable that holds the proxy password. A password never
// comes from the command line, where other users of the machine can see it.
constexpr const char* kPasswordVariable = "QURO_PROXY_PASSWORD";

// ---- error texts --------------------------------------------------------------

// The library hands out GBK texts; the terminal wants UTF-8. Both spellings
// of every text stand in the one error list, so a GBK text is converted by
// finding it there: no code-page tables at run time.
struct ErrorText {
    std::int32_t code;
    const char* utf8;
    const char* gbk;
};

constexpr ErrorText kErrorTexts[] = {
#define QQ_ROW(code, name, utf8, gbk) {code, utf8, gbk},
    QURO_ERROR_LIST(QQ_ROW)
#undef QQ_ROW
};

// The UTF-8 form of a GBK text from QURO_GetErrorDescribe, or null for a text
// the list does not hold (an empty buffer for an unknown code included).
const char* utf8OfGbk(const char* gbk) {
    if (gbk == nullptr || gbk[0] == '\0') return nullptr;
    for (const ErrorText& t : kErrorTexts) {
        if (std::strcmp(t.gbk, gbk) == 0) return t.utf8;
    }
    return nullptr;
}

std::string hexCode(std::int32_t code) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "0x%04X", static_cast<unsigned>(code));
    return buf;
}

// ---- the library, loaded at run time -------------------------------------------

struct Library {
    void* module = nullptr;
    decltype(&QURO_InitInstance) init = nullptr;
    decltype(&QURO_ExitInstance) exit = nullptr;
    decltype(&QURO_GetSwitchList) getSwitchList = nullptr;
    decltype(&QURO_RestoralContext) restoralContext = nullptr;
    decltype(&QURO_GetErrorDescribe) getErrorDescribe = nullptr;

    // The code's text as the library gives it, converted to UTF-8.
    std::string describe(std::int32_t code) const {
        char gbk[64];
        std::memset(gbk, 0, sizeof(gbk));
        getErrorDescribe(code, gbk, static_cast<std::int32_t>(sizeof(gbk)));
        const char* utf8 = utf8OfGbk(gbk);
        return utf8 != nullptr ? utf8 : "(no description)";
    }
};

template <typename Fn>
bool lookUp(void* module, const char* name, Fn* fn) {
    *fn = reinterpret_cast<Fn>(plat::dynSymbol(module, name));
    return *fn != nullptr;
}

bool loadLibrary(const std::string& file, Library* lib, std::string* missing) {
    lib->module = plat::dynOpen(file.c_str());
    if (lib->module == nullptr) {
        *missing = file;
        return false;
    }
    struct Name {
        const char* name;
        bool found;
    } names[] = {
        {"QURO_InitInstance", lookUp(lib->module, "QURO_InitInstance", &lib->init)},
        {"QURO_ExitInstance", lookUp(lib->module, "QURO_ExitInstance", &lib->exit)},
        {"QURO_GetSwitchList", lookUp(lib->module, "QURO_GetSwitchList", &lib->getSwitchList)},
        {"QURO_RestoralContext",
         lookUp(lib->module, "QURO_RestoralContext", &lib->restoralContext)},
        {"QURO_GetErrorDescribe",
         lookUp(lib->module, "QURO_GetErrorDescribe", &lib->getErrorDescribe)},
    };
    for (const Name& n : names) {
        if (!n.found) {
            *missing = file + ": " + n.name;
            return false;
        }
    }
    return true;
}

// ---- addresses -----------------------------------------------------------------

// Address texts go to the library as they are and are never resolved, so only
// numeric forms are accepted: an IPv4 dotted address, or an IPv6 literal in
// brackets ("[::1]:47001").
struct HostPort {
    std::string host;
    int port = 0;
    bool v6 = false;
};

bool isDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool isIPv4Text(const std::string& s) {
    int dots = 0;
    for (char c : s) {
        if (c == '.') {
            ++dots;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return dots == 3 && s.front() != '.' && s.back() != '.' && s.find("..") == std::string::npos;
}

bool isIPv6Text(const std::string& s) {
    if (s.find(':') == std::string::npos) return false;
    for (char c : s) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != ':' && c != '.') return false;
    }
    return true;
}

// "ADDR:PORT" or "[ADDR6]:PORT". An empty result means success; otherwise
// it is the reason for the refusal.
std::string parseHostPort(const std::string& text, bool allowV6, HostPort* out) {
    std::string host, port;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            return "expected [IPV6-ADDRESS]:PORT";
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
        if (!isIPv6Text(host)) return "'" + host + "' is not a numeric IPv6 address";
        if (!allowV6) return "an IPv4 address is needed here";
        out->v6 = true;
    } else {
        const std::size_t colon = text.find(':');
        if (colon == std::string::npos) return "expected ADDRESS:PORT";
        if (text.find(':', colon + 1) != std::string::npos) {
            return "an IPv6 address goes in brackets: [ADDRESS]:PORT";
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (!isIPv4Text(host)) {
            return "'" + host + "' is not a numeric IPv4 address (host names are not resolved)";
        }
    }
    // The library's address fields hold 67 characters and a NUL.
    if (host.size() > 67) return "the address is longer than 67 characters";
    if (!isDigits(port) || port.size() > 5 || std::atoi(port.c_str()) < 1 ||
        std::atoi(port.c_str()) > 65535) {
        return "the port must be a number from 1 to 65535";
    }
    out->host = host;
    out->port = std::atoi(port.c_str());
    return "";
}

// ---- proxy ---------------------------------------------------------------------

struct ProxyUrl {
    std::int32_t type = QURO_PROXY_NONE;
    std::string user;
    HostPort at;
};

// socks4://HOST:PORT, socks5://[USER@]HOST:PORT, http://[USER@]HOST:PORT.
std::string parseProxy(const std::string& text, ProxyUrl* out) {
    const std::size_t sep = text.find("://");
    if (sep == std::string::npos) return "expected socks4://, socks5:// or http:// and HOST:PORT";
    const std::string scheme = text.substr(0, sep);
    std::string rest = text.substr(sep + 3);
    if (scheme == "socks4") {
        out->type = QURO_PROXY_SOCKS4;
    } else if (scheme == "socks5") {
        out->type = QURO_PROXY_SOCKS5;
    } else if (scheme == "http") {
        out->type = QURO_PROXY_HTTP;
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
        if (out->type == QURO_PROXY_SOCKS4) return "a SOCKS4 proxy takes no user name";
        // proxyUserName holds 127 characters and a NUL.
        if (out->user.size() > 127) return "the user name is longer than 127 characters";
    }
    // The library reaches the proxy machine by its IPv4 dotted address.
    return parseHostPort(rest, false, &out->at);
}

// The proxy password into `out` (proxyPassword's 64 bytes): from the
// environment, or typed at a prompt that does not echo it.
std::string proxyPassword(const ProxyUrl& proxy, char (&out)[64]) {
    std::memset(out, 0, sizeof(out));
    if (const char* env = std::getenv(kPasswordVariable)) {
        if (std::strlen(env) >= sizeof(out)) {
            return std::string(kPasswordVariable) + " is longer than 63 characters";
        }
        std::memcpy(out, env, std::strlen(env));
        return "";
    }
    const std::string prompt = "Password for " + proxy.user + "@" + proxy.at.host + ":" +
                               std::to_string(proxy.at.port) + ": ";
    if (!plat::readSecretLine(prompt.c_str(), out, sizeof(out))) {
        return std::string("no proxy password: set ") + kPasswordVariable +
               " or type it at the prompt (at most 63 characters)";
    }
    return "";
}

// ---- output --------------------------------------------------------------------

struct Query {
    std::string customer;
    std::int32_t type = 2;
    std::string family = "ipv4";
    std::int32_t timeout = 3000;
    bool fresh = false;
    bool restore = false;
    bool json = false;
};

void printJson(const Json& j) { std::printf("%s\n", j.dump(2).c_str()); }

// One line on standard error, and in JSON mode the same error as an object on
// standard output, so that a script reading the JSON sees it too.
int reportError(const Library& lib, const Query& q, const char* call, std::int32_t code) {
    const std::string text = lib.describe(code);
    std::fprintf(stderr, "quro-query: %s failed: %s %s\n", call, hexCode(code).c_str(),
                 text.c_str());
    if (q.json) {
        Json j;
        j["customer"] = q.customer;
        j["result"] = code;
        j["error"] = {{"call", call}, {"code", hexCode(code)}, {"text", text}};
        printJson(j);
    }
    return kExitLibraryError;
}

void printGateways(const Query& q, const SwitchList& list) {
    const int n =
        list.number < 0 ? 0 : (list.number > QURO_MAX_ADDRS ? QURO_MAX_ADDRS : list.number);
    std::vector<std::string> addrs;
    for (int i = 0; i < n; ++i) {
        addrs.emplace_back(list.entry[i].addr,
                           strnlen(list.entry[i].addr, sizeof(list.entry[i].addr)));
    }
    if (q.json) {
        Json gateways = Json::array();
        for (int i = 0; i < n; ++i) {
            gateways.push_back(
                {{"address", addrs[static_cast<std::size_t>(i)]}, {"port", list.entry[i].port}});
        }
        Json j;
        j["customer"] = q.customer;
        j["type"] = q.type;
        j["family"] = q.family;
        j["result"] = 0;
        j["gateways"] = gateways;
        printJson(j);
        return;
    }
    std::size_t width = std::strlen("address");
    for (const std::string& a : addrs) width = a.size() > width ? a.size() : width;
    std::printf("%2s  %-*s  %5s\n", "#", static_cast<int>(width), "address", "port");
    for (int i = 0; i < n; ++i) {
        std::printf("%2d  %-*s  %5d\n", i + 1, static_cast<int>(width),
                    addrs[static_cast<std::size_t>(i)].c_str(), list.entry[i].port);
    }
}

// The code that the resolution saved: the customer's centre-code file in the
// working directory holds it, without a line end.
std::string savedCenterCode(const std::string& customer) {
    std::string code;
    if (std::FILE* f = std::fopen(customer.c_str(), "rb")) {
        char buf[64];
        const std::size_t n = std::fread(buf, 1, sizeof(buf), f);
        code.assign(buf, n);
        std::fclose(f);
    }
    return code;
}

int run(const Library& lib, const std::vector<HostPort>& portalList, const ProxyUrl& proxyUrl,
        char producer, bool log, const Query& q) {
    ProxyInfo proxy;
    std::memset(&proxy, 0, sizeof(proxy));
    proxy.type = proxyUrl.type;
    if (proxyUrl.type != QURO_PROXY_NONE) {
        std::memcpy(proxy.proxyUserName, proxyUrl.user.data(), proxyUrl.user.size());
        std::memcpy(proxy.proxyAddress, proxyUrl.at.host.data(), proxyUrl.at.host.size());
        proxy.proxyPort = proxyUrl.at.port;
        if (!proxyUrl.user.empty()) {
            const std::string why = proxyPassword(proxyUrl, proxy.proxyPassword);
            if (!why.empty()) {
                std::fprintf(stderr, "quro-query: %s\n", why.c_str());
                return kExitUsage;
            }
        }
    }
    PortalAddrs portals;
    std::memset(&portals, 0, sizeof(portals));
    for (const HostPort& p : portalList) {
        QuroAddr& e = portals.entry[portals.number++];
        std::memcpy(e.addr, p.host.data(), p.host.size());
        e.port = p.port;
    }

    std::int32_t r = lib.init(&proxy, &portals, producer, log ? 1 : 0);
    plat::wipeSecret(&proxy, sizeof(proxy));  // the library keeps its own copy
    if (r != 0) return reportError(lib, q, "QURO_InitInstance", r);

    int status = 0;
    if (q.restore) {
        r = lib.restoralContext(q.customer.c_str());
        if (r != 0) {
            status = reportError(lib, q, "QURO_RestoralContext", r);
        } else {
            const std::string code = savedCenterCode(q.customer);
            if (q.json) {
                printJson(Json{{"customer", q.customer}, {"result", 0}, {"centerCode", code}});
            } else {
                std::printf("centre code of customer %s: %s\n", q.customer.c_str(), code.c_str());
            }
        }
    } else {
        SwitchList list;
        std::memset(&list, 0, sizeof(list));
        r = lib.getSwitchList(q.customer.c_str(), q.type, &list, q.timeout, 0,
                              q.family == "ipv6" ? 1 : 0, q.fresh ? 1 : 0);
        if (r != 0) {
            status = reportError(lib, q, "QURO_GetSwitchList", r);
        } else {
            printGateways(q, list);
        }
    }
    lib.exit();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    plat::consoleUseUtf8();

    CLI::App app{
        "quro-query: ask zmquro which trading gateways a customer should use.\n"
        "Starts the library on the portals given, runs one query (or, with --restore,\n"
        "one centre-code resolution) and prints the gateways, best first. The centre-code\n"
        "file and, with --log, zmqurolog.txt are written in the working directory.\n"
        "Exit status: 0 success, 1 error code from the library, 2 usage, 3 no library.",
        "quro-query"};
    app.set_version_flag("--version", "quro-query (zmquro) " ZMQURO_VERSION,
                         "print the zmquro release this quro-query belongs to");
    std::vector<std::string> portalTexts;
    std::string proxyText, producerText, libraryFile = ZMQURO_LIBRARY_FILE;
    bool log = false;
    Query q;
    app.add_option("--portal", portalTexts, "portal ADDRESS:PORT or [IPV6]:PORT; 1 to 16 times")
        ->required()
        ->type_name("ADDR:PORT");
    app.add_option("--proxy", proxyText,
                   "socks4://HOST:PORT, socks5://[USER@]HOST:PORT or http://[USER@]HOST:PORT;\n"
                   "the password comes from QURO_PROXY_PASSWORD or a prompt without echo")
        ->type_name("URL");
    app.add_option("--customer", q.customer, "customer number")->required()->type_name("NO");
    app.add_option("--type", q.type, "gateway type (default 2)")->type_name("N");
    app.add_option("--family", q.family, "gateway addresses wanted: ipv4 (default) or ipv6")
        ->check(CLI::IsMember({"ipv4", "ipv6"}));
    app.add_option("--timeout", q.timeout,
                   "time-out in ms (default 3000; the library uses 1, 2 or 3 s)")
        ->type_name("MS");
    app.add_flag("--fresh", q.fresh, "resolve the customer's trading-centre code afresh");
    app.add_flag("--restore", q.restore,
                 "only resolve and save the customer's trading-centre code (QURO_RestoralContext)");
    app.add_option("--producer", producerText, "one-character producer identifier")->type_name("C");
    app.add_flag("--log", log, "write the run log zmqurolog.txt in the working directory");
    app.add_flag("--json", q.json, "print JSON instead of a table");
    app.add_option("--library", libraryFile,
                   "the library file to load (default " ZMQURO_LIBRARY_FILE
                   ", found beside\n"
                   "quro-query or on the library path)")
        ->type_name("FILE");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : kExitUsage;
    }

    auto usage = [](const std::string& why) {
        std::fprintf(stderr, "quro-query: %s\nRun with --help for more information.\n",
                     why.c_str());
        return kExitUsage;
    };
    if (portalTexts.size() > QURO_MAX_ADDRS) return usage("at most 16 portals");
    std::vector<HostPort> portals;
    for (const std::string& t : portalTexts) {
        HostPort p;
        const std::string why = parseHostPort(t, true, &p);
        if (!why.empty()) return usage("--portal " + t + ": " + why);
        portals.push_back(p);
    }
    ProxyUrl proxy;
    if (!proxyText.empty()) {
        const std::string why = parseProxy(proxyText, &proxy);
        if (!why.empty()) return usage("--proxy: " + why);
    }
    if (!producerText.empty() && producerText.size() != 1) {
        return usage("--producer takes exactly one character");
    }
    if (q.restore &&
        (q.fresh || app.count("--type") || app.count("--family") || app.count("--timeout"))) {
        // The resolution always uses gateway type 6 over IPv4 and the time-out
        // of the last query.
        return usage("--restore takes none of --fresh, --type, --family, --timeout");
    }

    Library lib;
    std::string missing;
    if (!loadLibrary(libraryFile, &lib, &missing)) {
        std::fprintf(stderr, "quro-query: cannot load %s\n", missing.c_str());
        return kExitNoLibrary;
    }
    const char producer = producerText.empty() ? '\0' : producerText[0];
    const int status = run(lib, portals, proxy, producer, log, q);
    // The module stays loaded: library threads (the speed probe's) may still
    // be finishing, and the process ends right after.
    return status;
}
