// Dynamic symbols on POSIX.
#include <dlfcn.h>

#include <cstdio>

#include "platform/platform.h"

namespace plat {

// Thin wrappers over the dlopen family; RTLD_NOW makes a library with unresolved symbols fail
// here, not at a later call.
void* dynOpen(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }
void* dynSymbol(void* module, const char* name) { return dlsym(module, name); }
void dynClose(void* module) {
    if (module != nullptr) dlclose(module);
}

void dynLastError(char* out, std::size_t size) {
    if (size == 0) return;
    // dlerror() forgets the error once read, so a second call gives "unknown error".
    const char* text = dlerror();
    std::snprintf(out, size, "%s", text != nullptr ? text : "unknown error");
}

}  // namespace plat
