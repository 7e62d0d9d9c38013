/*
 * Builds portal and proxy records from zeroed memory, so fields and entries that are not filled in
 * stay zero.
 */
#include "support/records.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

PortalAddrs portalList(const std::vector<PortalEntry>& entries) {
    PortalAddrs l;
    std::memset(&l, 0, sizeof(l));
    for (const PortalEntry& e : entries) {
        // Entries beyond the record's capacity are dropped without an error.
        if (l.number == QURO_MAX_ADDRS) break;
        QuroAddr& a = l.entry[l.number];
        // Copies at most one byte less than the field holds; the memset above supplies the
        // terminating zero.
        std::strncpy(a.addr, e.addr.c_str(), sizeof(a.addr) - 1);
        a.port = e.port;
        ++l.number;
    }
    return l;
}

PortalAddrs loopbackPortals(const std::vector<int>& ports) {
    std::vector<PortalEntry> entries;
    for (int p : ports) entries.push_back({"127.0.0.1", p});
    return portalList(entries);
}

ProxyInfo noProxy() {
    ProxyInfo p;
    std::memset(&p, 0, sizeof(p));
    return p;
}

ProxyInfo proxyOf(std::int32_t type, int port, const std::string& user,
                  const std::string& password) {
    ProxyInfo p = noProxy();
    // The length is capped at the field's size, and a shorter name is ended by the zeros from
    // noProxy().
    std::memcpy(p.proxyUserName, user.data(), std::min(user.size(), sizeof(p.proxyUserName)));
    std::memcpy(p.proxyPassword, password.data(),
                std::min(password.size(), sizeof(p.proxyPassword)));
    std::strcpy(p.proxyAddress, "127.0.0.1");
    p.proxyPort = port;
    p.type = type;
    return p;
}

}  // namespace testsupport
