// SwitchInfoStore: where a parsed, ordered gateway list waits until the
// query that asked for it takes it out. Keyed by (CustNo, SwitchType,
// IPType); a take removes what it delivers.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "selection/switch_info.h"
#include "zmquro.h"

namespace zmq {

class SwitchInfoStore {
public:
    SwitchInfoStore() = default;
    SwitchInfoStore(const SwitchInfoStore&) = delete;
    SwitchInfoStore& operator=(const SwitchInfoStore&) = delete;

    // Keeps a copy; replaces a waiting entry with the same CustNo and
    // SwitchType (whatever its IPType). The second form takes the entry
    // over instead of copying its list (the parser's entry is its own).
    void putSwitchInfos(const SwitchInfoEntry& entry);
    void putSwitchInfos(SwitchInfoEntry&& entry);
    // Copies at most 16 addresses and ports of the entry stored under `key`
    // into out->entry[0..], sets out->number (0 when nothing matched) and
    // removes the entry. Entries of `out` past the count are not written. A
    // null CustNo matches nothing; a null `out` does nothing.
    void takeSwitchInfos(const SwitchListKey& key, SwitchList* out);
    std::size_t entryCount();

private:
    // Removes the waiting entry with the same CustNo and SwitchType, if any.
    // Called with the lock held.
    void eraseSameKey(const SwitchInfoEntry& entry);

    std::vector<SwitchInfoEntry> entries_;
    plat::Lock lock_;
};

// Key comparison over at most the 64 bytes of the key field on both sides.
bool custNoEquals(const char key[64], const char* CustNo);

}  // namespace zmq
