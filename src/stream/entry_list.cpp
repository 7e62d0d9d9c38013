#include "stream/entry_list.h"

#include <cstring>

#include "text/address.h"

namespace zmq {

int entryCount(const PortalAddrs& list) {
    if (list.number < 0) return 0;
    return list.number > QURO_MAX_ADDRS ? QURO_MAX_ADDRS : list.number;
}

void entryAddress(const PortalAddrs& list, int i, char out[68]) {
    std::memcpy(out, list.entry[i].addr, 67);
    out[67] = '\0';
}

bool entryEndpoint(const PortalAddrs& list, int i, plat::SockAddr* out) {
    char text[68];
    entryAddress(list, i, text);
    return numericEndpoint(text, list.entry[i].port, out);
}

int nextEndpoint(const PortalAddrs& list, int from, plat::SockAddr* out) {
    const int count = entryCount(list);
    for (int i = from < 0 ? 0 : from; i < count; ++i) {
        if (entryEndpoint(list, i, out)) return i;
    }
    return -1;
}

}  // namespace zmq
