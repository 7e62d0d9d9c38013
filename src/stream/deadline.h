// A time limit fixed when a step begins (a proxy reply, a request's whole
// answer): every wait within the step gets only what is left of it, so the
// step ends within its budget however its peer spreads the bytes.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace zmq {

class Deadline {
public:
    explicit Deadline(int budgetMs) : start_(plat::tickCount()), budgetMs_(budgetMs) {}

    // Milliseconds left, 0 once the limit has passed.
    int remainingMs() const {
        const std::uint32_t spent = plat::tickCount() - start_;  // wraps correctly
        if (budgetMs_ <= 0 || spent >= static_cast<std::uint32_t>(budgetMs_)) return 0;
        return budgetMs_ - static_cast<int>(spent);
    }
    int budgetMs() const { return budgetMs_; }

private:
    std::uint32_t start_;
    int budgetMs_;
};

}  // namespace zmq
