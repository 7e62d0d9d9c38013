// The caller's address list as a connection step reads it. The record's
// count may be anything and its address fields need not end in a NUL, so
// every read of an entry goes through these: the count bounded to what the
// record holds, the text cut to its field, and the socket address only for
// a numeric address with a usable port.
#pragma once

#include "platform/platform.h"
#include "zmquro.h"

namespace zmq {

// The caller's count of list entries, bounded to 0..16.
int entryCount(const PortalAddrs& list);
// The entry's address text copied into a NUL-terminated 68-byte buffer.
void entryAddress(const PortalAddrs& list, int i, char out[68]);
// The entry's socket address when it passes numericEndpoint (a numeric
// IPv4 or IPv6 literal, port 1..65535); false otherwise.
bool entryEndpoint(const PortalAddrs& list, int i, plat::SockAddr* out);
// The first entry from `from` on, within the count, that entryEndpoint
// takes, with its socket address in *out; -1 when none is left. An entry
// that names no host this way is never connected to or asked for.
int nextEndpoint(const PortalAddrs& list, int from, plat::SockAddr* out);

}  // namespace zmq
