/*
 * Parses QURO_PROXIES into a map on the first call and answers later calls from that static copy,
 * so changing the variable afterwards has no effect.
 */
#include "support/proxy_env.h"

#include <cstdlib>

namespace testsupport {

namespace {

ProxyEnv readProxyEnv() {
    ProxyEnv out;
    const char* list = std::getenv("QURO_PROXIES");
    if (list == nullptr) return out;
    const std::string s = list;
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t comma = s.find(',', pos);
        if (comma == std::string::npos) comma = s.size();
        const std::string item = s.substr(pos, comma - pos);
        const std::size_t eq = item.find('=');
        // Splits at the first '=', so a value may contain more of them. An item without one is
        // dropped, and a repeated name keeps its last value.
        if (eq != std::string::npos) out.items[item.substr(0, eq)] = item.substr(eq + 1);
        pos = comma + 1;
    }
    const auto auth = out.items.find("auth");
    if (auth != out.items.end()) {
        const std::size_t colon = auth->second.find(':');
        // Without a colon, npos makes the whole value the user name.
        out.user = auth->second.substr(0, colon);
        out.password = colon == std::string::npos ? "" : auth->second.substr(colon + 1);
    }
    out.present = true;
    return out;
}

}  // namespace

int ProxyEnv::portOf(const std::string& name) const {
    const auto it = items.find(name);
    return it == items.end() ? 0 : std::atoi(it->second.c_str());
}

const ProxyEnv& proxyEnv() {
    static const ProxyEnv e = readProxyEnv();
    return e;
}

}  // namespace testsupport
