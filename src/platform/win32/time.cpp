// Clocks and thread identity on Windows.
#include <windows.h>

#include "platform/platform.h"

namespace plat {

// Milliseconds since system start, wrapping to 0 after about 49.7 days; unsigned subtraction stays
// right across one wrap.
std::uint32_t tickCount() { return GetTickCount(); }

int currentThreadId() { return static_cast<int>(GetCurrentThreadId()); }

void localTimeOfDay(int* hour, int* minute, int* second) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    *hour = t.wHour;
    *minute = t.wMinute;
    *second = t.wSecond;
}

// Unclamped, -1 would convert to INFINITE and never return.
void sleepMs(int ms) { Sleep(ms < 0 ? 0 : static_cast<DWORD>(ms)); }

}  // namespace plat
