/*
 * Counts this process's threads by walking a system snapshot.
 */
#include <windows.h>

// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include "support/threads.h"

namespace testsupport {

int processThreadCount() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 te;
    // Thread32First fails unless the size is set beforehand.
    te.dwSize = sizeof(te);
    int n = 0;
    DWORD self = GetCurrentProcessId();
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te)) {
        // A thread snapshot covers all processes, whatever process id was passed, so the owner is
        // checked here.
        if (te.th32OwnerProcessID == self) ++n;
    }
    CloseHandle(snap);
    return n;
}

}  // namespace testsupport
