// Dynamic symbols on Windows.
#include <windows.h>

#include "platform/platform.h"

namespace plat {

void* dynOpen(const char* name) { return reinterpret_cast<void*>(LoadLibraryA(name)); }
void* dynSymbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(module), name));
}
void dynClose(void* module) {
    if (module != nullptr) FreeLibrary(reinterpret_cast<HMODULE>(module));
}

}  // namespace plat
