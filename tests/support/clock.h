// Elapsed time for the tests' generous bounds.
#pragma once

#include <chrono>

namespace testsupport {

// Milliseconds from `t0` to now, on the steady clock.
inline long long msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 t0)
        .count();
}

}  // namespace testsupport
