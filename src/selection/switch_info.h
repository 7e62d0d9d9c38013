// One parsed gateway and one stored gateway list.
#pragma once

#include <cstdint>
#include <vector>

namespace zmq {

// A gateway as parsed from a portal's answer. The first two fields have the
// layout of one SwitchList entry; only those two ever reach the caller.
struct SwitchInfo {
    char address[68];
    std::int32_t port;
    char auxText[68];
    std::int32_t auxNumber;
    std::int32_t auxValue1;
    std::int32_t auxValue2;
    std::int32_t load;
    float secondaryKey;
    float weight;
};

// What a list is stored and taken under: the customer, the gateway type
// and the family the query asked for. Passed as one record from the query
// to the parser and the store; CustNo is the query's own text.
struct SwitchListKey {
    const char* CustNo;
    std::int32_t SwitchType;
    std::int32_t IPType;
};

// One stored list under its key. CustNo holds at most 63 bytes and a NUL:
// customer numbers of 64 bytes or more are refused before they get here.
struct SwitchInfoEntry {
    char CustNo[64];
    std::int32_t SwitchType;
    std::int32_t IPType;
    std::vector<SwitchInfo> SwitchInfos;
};

}  // namespace zmq
