// Start-up, the call, shutdown (see session.h).
#include "session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exit_status.h"
#include "output.h"
#include "platform/platform.h"

namespace quroquery {

namespace {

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
    const std::string prompt =
        "Password for " + proxy.user + "@" + hostPortText(proxy.at.host, proxy.at.port) + ": ";
    if (!plat::readSecretLine(prompt.c_str(), out, sizeof(out))) {
        return std::string("no proxy password: set ") + kPasswordVariable +
               " or type it at the prompt (at most 63 characters)";
    }
    return "";
}

// The caller's records from the options; "" or why the password is missing.
std::string fillRecords(const Options& o, ProxyInfo* proxy, PortalAddrs* portals) {
    std::memset(proxy, 0, sizeof(*proxy));
    std::memset(portals, 0, sizeof(*portals));
    for (const HostPort& p : o.portals) {
        QuroAddr& e = portals->entry[portals->number++];
        std::memcpy(e.addr, p.host.data(), p.host.size());
        e.port = p.port;
    }
    proxy->type = static_cast<std::int32_t>(o.proxy.kind);
    if (o.proxy.kind == ProxyKind::None) return "";
    std::memcpy(proxy->proxyUserName, o.proxy.user.data(), o.proxy.user.size());
    std::memcpy(proxy->proxyAddress, o.proxy.at.host.data(), o.proxy.at.host.size());
    proxy->proxyPort = o.proxy.at.port;
    return o.proxy.user.empty() ? "" : proxyPassword(o.proxy, proxy->proxyPassword);
}

// The code that the resolution saved: the customer's centre-code file in the
// working directory holds it, without a line end. The customer number was
// checked to be a plain name.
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

int fail(const Library& lib, const Options& o, const char* call, std::int32_t code, int status) {
    printFailure(o, call, code, lib.describe(code), {}, status);
    return status;
}

}  // namespace

int runSession(const Library& lib, const Options& o) {
    ProxyInfo proxy;
    PortalAddrs portals;
    const std::string why = fillRecords(o, &proxy, &portals);
    if (!why.empty()) {
        plat::wipeSecret(&proxy, sizeof(proxy));
        printError(why);
        return kExitUsage;
    }
    std::int32_t r = lib.init(&proxy, &portals, o.producer, o.keepLog ? 1 : 0);
    plat::wipeSecret(&proxy, sizeof(proxy));  // the library keeps its own copy
    if (r != 0) return fail(lib, o, "QURO_InitInstance", r, kExitStartUp);

    int status = kExitOk;
    if (o.restore) {
        r = lib.restoralContext(o.customer.c_str());
        if (r != 0) {
            status = fail(lib, o, "QURO_RestoralContext", r, exitStatusOf(r));
        } else {
            printCenterCode(o, savedCenterCode(o.customer));
        }
    } else {
        SwitchList list;
        std::memset(&list, 0, sizeof(list));
        r = lib.getSwitchList(o.customer.c_str(), o.type, &list, o.timeout, 0, o.ipv6 ? 1 : 0,
                              o.fresh ? 1 : 0);
        if (r != 0) {
            status = fail(lib, o, "QURO_GetSwitchList", r, exitStatusOf(r));
        } else {
            printGateways(o, list);
        }
    }
    lib.exit();
    return status;
}

}  // namespace quroquery
