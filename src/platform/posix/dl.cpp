// Dynamic symbols on POSIX.
#include <dlfcn.h>

#include "platform/platform.h"

namespace plat {

void* dynOpen(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }
void* dynSymbol(void* module, const char* name) { return dlsym(module, name); }
void dynClose(void* module) {
    if (module != nullptr) dlclose(module);
}

}  // namespace plat
