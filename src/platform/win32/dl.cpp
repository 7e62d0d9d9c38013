// Dynamic symbols on Windows.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace plat {

// Each successful load adds a reference to the module, so every non-null result needs its own
// dynClose. Null means failure, with the reason left in the thread's last error.
void* dynOpen(const char* name) { return reinterpret_cast<void*>(LoadLibraryA(name)); }
void* dynSymbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(module), name));
}
void dynClose(void* module) {
    if (module != nullptr) FreeLibrary(reinterpret_cast<HMODULE>(module));
}

void dynLastError(char* out, std::size_t size) {
    if (size == 0) return;
    // Read first, because a failing FormatMessageA overwrites the thread's last error.
    const DWORD code = GetLastError();
    char text[256];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof(text), nullptr);
    // The system's text ends in ".\r\n"; the number follows it on one line.
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' ||
                     text[n - 1] == '.')) {
        --n;
    }
    // The count excludes the terminator, so n is at most 255 here; on failure it is 0 and the
    // fallback text is used.
    text[n] = '\0';
    std::snprintf(out, size, "%s (error %lu)", n > 0 ? text : "unknown error",
                  static_cast<unsigned long>(code));
}

}  // namespace plat
