// What every fuzz target shares: the check that turns a broken invariant
// into a crash the fuzzer records, and a cursor over the input that reads
// zeros once the input is used up, so a short input still drives a whole
// run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace fuzzin {

inline void check(bool ok) {
    if (!ok) std::abort();
}

struct Reader {
    const std::uint8_t* p;
    std::size_t n;

    std::uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    // Big-endian.
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
        return v;
    }
    // At most `len` bytes: fewer when the input runs out first.
    std::vector<std::uint8_t> bytes(std::size_t len) {
        if (len > n) len = n;
        std::vector<std::uint8_t> v(p, p + len);
        p += len;
        n -= len;
        return v;
    }
};

}  // namespace fuzzin
