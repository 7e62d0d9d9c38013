#include "selection/switch_store.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

namespace zmq {

bool custNoEquals(const char key[64], const char* CustNo) {
    return CustNo != nullptr && std::strncmp(key, CustNo, 64) == 0;
}

void SwitchInfoStore::eraseSameKey(const SwitchInfoEntry& entry) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->SwitchType == entry.SwitchType && custNoEquals(it->CustNo, entry.CustNo)) {
            entries_.erase(it);
            return;
        }
    }
}

void SwitchInfoStore::putSwitchInfos(const SwitchInfoEntry& entry) {
    plat::LockGuard g(lock_);
    eraseSameKey(entry);
    try {
        entries_.push_back(entry);
    } catch (const std::bad_alloc&) {
        // No memory for the copy: nothing is stored, so the take that follows
        // finds nothing and the query reports that no gateway came.
    }
}

void SwitchInfoStore::putSwitchInfos(SwitchInfoEntry&& entry) {
    plat::LockGuard g(lock_);
    eraseSameKey(entry);
    try {
        entries_.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        // No room for one more entry: nothing is stored, as above.
    }
}

void SwitchInfoStore::takeSwitchInfos(const SwitchListKey& key, SwitchList* out) {
    if (out == nullptr) return;
    plat::LockGuard g(lock_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->SwitchType == key.SwitchType && custNoEquals(it->CustNo, key.CustNo) &&
            it->IPType == key.IPType) {
            int n = 0;
            for (const SwitchInfo& s : it->SwitchInfos) {
                if (n == QURO_MAX_ADDRS) break;
                // The first 72 bytes of a SwitchInfo are a SwitchList entry.
                std::memcpy(&out->entry[n], &s, sizeof(QuroAddr));
                ++n;
            }
            out->number = n;
            entries_.erase(it);
            return;
        }
    }
    out->number = 0;
}

std::size_t SwitchInfoStore::entryCount() {
    plat::LockGuard g(lock_);
    return entries_.size();
}

static_assert(sizeof(QuroAddr) == 72 && offsetof(SwitchInfo, port) == 68,
              "SwitchInfo must open with a SwitchList entry");

}  // namespace zmq
