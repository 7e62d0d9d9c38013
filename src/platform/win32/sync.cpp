// Auto-reset events and locks on Windows.
#include <windows.h>

#include "platform/platform.h"

namespace plat {

// An Event* is the event handle itself.
Event* eventCreate() {
    // Auto-reset and initially unset: one set releases one wait, which clears it again, and
    // several sets before a wait count as one.
    return reinterpret_cast<Event*>(CreateEventA(nullptr, FALSE, FALSE, nullptr));
}

void eventSet(Event* e) { SetEvent(reinterpret_cast<HANDLE>(e)); }

void eventDestroy(Event* e) {
    if (e != nullptr) CloseHandle(reinterpret_cast<HANDLE>(e));
}

bool eventWait(Event* e, int ms) {
    DWORD t = ms < 0 ? INFINITE : static_cast<DWORD>(ms);
    // A time-out and a failed wait both give false; ms of 0 only polls.
    return WaitForSingleObject(reinterpret_cast<HANDLE>(e), t) == WAIT_OBJECT_0;
}

bool eventWaitAll(Event* const* events, int n, int ms) {
    if (n <= 0) return true;
    DWORD t = ms < 0 ? INFINITE : static_cast<DWORD>(ms);
    // WaitForMultipleObjects takes at most MAXIMUM_WAIT_OBJECTS (64) handles;
    // the callers never pass more than 16.
    if (n > MAXIMUM_WAIT_OBJECTS) n = MAXIMUM_WAIT_OBJECTS;
    // Waiting for all resets no event until every one is set, so a time-out consumes none of the
    // signals.
    DWORD r = WaitForMultipleObjects(static_cast<DWORD>(n), reinterpret_cast<const HANDLE*>(events),
                                     TRUE, t);
    // With n = 2, success is 0 or 1; WAIT_TIMEOUT (258) and WAIT_FAILED lie above the range.
    return r < WAIT_OBJECT_0 + static_cast<DWORD>(n);
}

static_assert(sizeof(CRITICAL_SECTION) <= 64, "Lock storage too small");

Lock::Lock() { InitializeCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }
Lock::~Lock() { DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }
// The owning thread may enter again without blocking, but must then unlock once per entry.
void Lock::lock() { EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }
void Lock::unlock() { LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }

}  // namespace plat
