// Clearing secrets on Windows.
#include <windows.h>

#include "platform/platform.h"

namespace plat {

void wipeSecret(void* buf, std::size_t size) {
    if (buf != nullptr) SecureZeroMemory(buf, size);
}

}  // namespace plat
