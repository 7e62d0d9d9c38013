// What one query asks, as the portal code carries it from the argument
// corrections down to the requests and the store: one record, read by its
// field names, so that no callee can take one number for another.
#pragma once

#include <cstdint>

#include "selection/switch_info.h"

namespace zmq {

// Built once per road and passed by reference. A switch-list query fills it
// after its corrections; the centre-code resolution fills it from what it
// was given (its IPType then as the caller gave it, any value).
struct Query {
    const char* CustNo = nullptr;  // checked by isUsableCustNo before any road starts
    std::int32_t SwitchType = 0;   // the gateway type asked for, as given
    std::int32_t OverTime = 0;     // the streams' requested time-out, in milliseconds
    // Field 9 of the gateway-list request and the store's family key: 0 or 1
    // after the query's correction. Only 1 makes a gateway's socket IPv6.
    std::int32_t IPType = 0;
    std::int32_t QryType = 0;  // 1: resolve the centre code afresh; 0 otherwise

    // The key the query's list is put into the store and taken out under.
    SwitchListKey storeKey() const { return SwitchListKey{CustNo, SwitchType, IPType}; }
};

}  // namespace zmq
