/*
 * Fills a buffer from the system's preferred generator in chunks of at most 65536 bytes, so that a
 * size_t count fits the ULONG length.
 */
#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <cstdint>

#include "os_random.h"

namespace morv {

bool osRandom(void* out, std::size_t n) {
    auto* p = static_cast<std::uint8_t*>(out);
    while (n > 0) {
        ULONG chunk = n > 0x10000 ? 0x10000 : static_cast<ULONG>(n);
        if (BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
        p += chunk;
        n -= chunk;
    }
    return true;
}

}  // namespace morv
