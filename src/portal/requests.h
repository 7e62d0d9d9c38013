// The requests this library sends to portals and gateways: records of the
// form text/fields.h describes, built field by field into the caller's
// buffer. Every request ends with a separator.
#pragma once

#include <cstdint>

#include "portal/query.h"
#include "zmquro.h"

namespace zmq {

// Request buffers hold 256 bytes: a request is at most 255 characters and is
// sent cut when longer.
constexpr int kRequestSize = 256;

// The gateway-list request "R|9000|CustNo|addr:port|0|SwitchType|code|P||IPType|"
// of the query, where P is the one-character ProducerID (empty when it is
// NUL). The buffer (size bytes, kRequestSize in every use) is overwritten
// whole.
void buildSwitchRequest(char* buf, int size, const Query& query, const char* centerCode,
                        const QuroAddr& portal, char ProducerID);

// The gateway login request, with the customer number as field 6.
void buildLoginRequest(char* buf, int size, const char* CustNo);

// The centre-code query sent on the same gateway connection after the login,
// with the customer number as field 6.
void buildCenterCodeQuery(char* buf, int size, const char* CustNo);

}  // namespace zmq
