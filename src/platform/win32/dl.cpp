// Dynamic symbols on Windows.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace plat {

namespace {

// `name` with the folder it is loaded from: a name without a folder from
// the running program's own, any other made absolute. False when it does
// not fit.
bool fullModulePath(const char* name, char (&out)[MAX_PATH * 2]) {
    if (std::strpbrk(name, "\\/:") == nullptr) {
        const DWORD n = GetModuleFileNameA(nullptr, out, sizeof(out));
        if (n == 0 || n >= sizeof(out)) return false;
        char* slash = std::strrchr(out, '\\');
        if (slash == nullptr) return false;
        const std::size_t room = sizeof(out) - static_cast<std::size_t>(slash + 1 - out);
        return std::snprintf(slash + 1, room, "%s", name) < static_cast<int>(room);
    }
    const DWORD n = GetFullPathNameA(name, sizeof(out), out, nullptr);
    return n != 0 && n < sizeof(out);
}

}  // namespace

// Never from the current directory, which Windows' plain search would take
// a DLL from that is missing beside the program: the module from its full
// path, and its own imports (MORVEncode64.dll beside zmquro.dll) from its
// folder and the system's. Windows without those search flags (7 before
// KB2533623) refuses them: there the module's folder comes first.
void* dynOpen(const char* name) {
    if (name == nullptr) return nullptr;
    char path[MAX_PATH * 2];
    if (!fullModulePath(name, path)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    HMODULE m = LoadLibraryExA(path, nullptr,
                               LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (m == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
        m = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    return reinterpret_cast<void*>(m);
}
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
