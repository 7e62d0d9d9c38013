// Detached threads on Windows. Each thread takes a reference on the module
// that holds this code and leaves through FreeLibraryAndExitThread, so a
// caller that unloads the library while a thread still runs cannot unmap
// the code under it.
#include <windows.h>

#include <new>

#include "platform/platform.h"

namespace plat {

namespace {

struct Start {
    void (*fn)(void*);
    void* arg;
    HMODULE module;
};

DWORD WINAPI trampoline(LPVOID p) {
    Start s = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    s.fn(s.arg);
    if (s.module != nullptr) FreeLibraryAndExitThread(s.module, 0);
    return 0;
}

}  // namespace

bool startDetachedThread(void (*fn)(void*), void* arg) {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCSTR>(&trampoline), &module);
    Start* s = new (std::nothrow) Start{fn, arg, module};
    if (s == nullptr) {
        if (module != nullptr) FreeLibrary(module);
        return false;
    }
    HANDLE h = CreateThread(nullptr, 256 * 1024, trampoline, s, STACK_SIZE_PARAM_IS_A_RESERVATION,
                            nullptr);
    if (h == nullptr) {
        delete s;
        if (module != nullptr) FreeLibrary(module);
        return false;
    }
    CloseHandle(h);
    return true;
}

}  // namespace plat
