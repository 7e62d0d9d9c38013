/*
 * Looks up the address routines at run time and tests texts with them; until loadIpv6Api has found
 * both, ipv6Bytes refuses every text.
 */
#include "state/ipv6.h"

#include <cstring>

#include "text/address.h"

namespace zmq {

bool loadIpv6Api() {
    Ipv6Api& api = ipv6Api();
    void* pton = plat::lookupSocketRoutine("inet_pton");
    if (pton == nullptr) {
        api.inet_pton.store(nullptr);
        return false;
    }
    api.inet_pton.store(reinterpret_cast<plat::InetPtonFn>(pton));
    void* ntop = plat::lookupSocketRoutine("inet_ntop");
    api.inet_ntop.store(ntop);
    if (ntop == nullptr) return false;
    api.available.store(1);
    return true;
}

bool isIPv4Address(const char* text) { return plat::ipv4FromText(text) != 0xFFFFFFFFu; }

bool ipv6Bytes(const char* text, unsigned char out[16]) {
    std::memset(out, 0, 16);
    Ipv6Api& api = ipv6Api();
    plat::InetPtonFn pton = api.inet_pton.load();
    // The null test matters even with the flag at 1: a later load that misses inet_pton clears
    // only the pointer.
    if (api.available.load() != 1 || pton == nullptr) return false;
    return plat::ipv6FromText(pton, text, out) == 1;
}

bool isIPv6Address(const char* text) {
    unsigned char bytes[16];
    if (ipv6Bytes(text, bytes)) return true;
    // Also decides when inet_pton is present but rejected the text.
    return isIPv6Literal(text);
}

}  // namespace zmq
