// The real proxy servers the proxy fixture started (cmake/proxy_fixture.cmake),
// as it names them to the tests in QURO_PROXIES:
// "dante=PORT,microsocks=PORT,tinyproxy=PORT,squid=PORT,auth=USER:PASSWORD".
#pragma once

#include <map>
#include <string>

namespace testsupport {

struct ProxyEnv {
    bool present = false;                      // QURO_PROXIES is set
    std::map<std::string, std::string> items;  // NAME=VALUE, as listed
    std::string user;                          // of auth, before the colon
    std::string password;                      // of auth, after it

    // The port listed for `name`; 0 when it is not listed.
    int portOf(const std::string& name) const;
};

// Read once, on the first call.
const ProxyEnv& proxyEnv();

}  // namespace testsupport
