// Clearing secrets on POSIX.
#include <string.h>

#include "platform/platform.h"

namespace plat {

void wipeSecret(void* buf, std::size_t size) {
    if (buf != nullptr) explicit_bzero(buf, size);
}

}  // namespace plat
