// Buffers that held proxy credentials are cleared when their scope ends, on
// every path out of it, through plat::wipeSecret.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace zmq {

class WipeOnExit {
public:
    WipeOnExit(void* buf, std::size_t size) : buf_(buf), size_(size) {}
    ~WipeOnExit() { plat::wipeSecret(buf_, size_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    void* buf_;
    std::size_t size_;
};

}  // namespace zmq
