/*
 * Fills a buffer from getrandom, which may deliver fewer bytes than asked or be interrupted, so
 * the loop runs until none remain.
 */
#include <errno.h>
#include <sys/random.h>

#include <cstdint>

#include "os_random.h"

namespace morv {

bool osRandom(void* out, std::size_t n) {
    auto* p = static_cast<std::uint8_t*>(out);
    while (n > 0) {
        ssize_t r = getrandom(p, n, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace morv
