// Buffers that held proxy credentials are cleared when their scope ends, on
// every path out of it, with stores the compiler may not drop.
#pragma once

#include <cstddef>

namespace zmq {

class WipeOnExit {
public:
    WipeOnExit(void* buf, std::size_t size)
        : buf_(static_cast<volatile unsigned char*>(buf)), size_(size) {}
    ~WipeOnExit() {
        for (std::size_t i = 0; i < size_; ++i) buf_[i] = 0;
    }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    volatile unsigned char* buf_;
    std::size_t size_;
};

}  // namespace zmq
