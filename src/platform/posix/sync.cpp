// Auto-reset events and locks on POSIX (mutex + condition variable).
#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <new>

#include "platform/platform.h"

namespace plat {

// Auto-reset events built from one flag each and a mutex and condition variable shared by all.
// eventSet raises a flag and wakes the waiters; each runs its own test under the mutex, and a test
// that succeeds lowers its flags before the mutex is released, so one set satisfies one wait. Lock
// stands apart, on a mutex of its own.
struct Event {
    pthread_mutex_t mu;
    pthread_cond_t cv;
    bool signalled;
};

// All events share one condition so that a wait on several of them can sleep
// on a single object; waiters re-check their own events after every wake-up.
namespace {
pthread_mutex_t g_waitMu = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_waitCv;
pthread_once_t g_once = PTHREAD_ONCE_INIT;

void initCv() {
    pthread_condattr_t a;
    pthread_condattr_init(&a);
    // Must be the clock deadlineAfter reads, or timed waits would end at the wrong moment.
    pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
    pthread_cond_init(&g_waitCv, &a);
    pthread_condattr_destroy(&a);
}

timespec deadlineAfter(int ms) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // Nanoseconds must stay below one second: 1500 ms after 10.7 s gives 11 s and 1200000000 ns,
    // carried to 12.2 s.
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

// Waits under g_waitMu until ready() or the deadline; returns ready().
template <typename Ready>
bool waitUntil(int ms, Ready ready) {
    pthread_once(&g_once, initCv);
    pthread_mutex_lock(&g_waitMu);
    timespec dl = deadlineAfter(ms < 0 ? 0 : ms);
    bool ok = ready();
    while (!ok) {
        int r = ms < 0 ? pthread_cond_wait(&g_waitCv, &g_waitMu)
                       : pthread_cond_timedwait(&g_waitCv, &g_waitMu, &dl);
        // Tested before the time-out is considered, so a set that lands at the deadline still
        // counts.
        ok = ready();
        if (r == ETIMEDOUT) break;
    }
    pthread_mutex_unlock(&g_waitMu);
    return ok;
}
}  // namespace

Event* eventCreate() {
    pthread_once(&g_once, initCv);
    Event* e = new (std::nothrow) Event;
    if (e != nullptr) e->signalled = false;
    return e;
}

void eventSet(Event* e) {
    pthread_mutex_lock(&g_waitMu);
    e->signalled = true;
    // Waking one thread could pick a waiter for another event and leave the right one asleep.
    pthread_cond_broadcast(&g_waitCv);
    pthread_mutex_unlock(&g_waitMu);
}

void eventDestroy(Event* e) { delete e; }

bool eventWait(Event* e, int ms) {
    return waitUntil(ms, [e] {
        if (!e->signalled) return false;
        e->signalled = false;  // auto-reset
        return true;
    });
}

bool eventWaitAll(Event* const* events, int n, int ms) {
    return waitUntil(ms, [events, n] {
        // No flag is lowered until all are up, so a wait that times out consumes nothing.
        for (int i = 0; i < n; ++i) {
            if (!events[i]->signalled) return false;
        }
        for (int i = 0; i < n; ++i) events[i]->signalled = false;
        return true;
    });
}

static_assert(sizeof(pthread_mutex_t) <= 64, "Lock storage too small");

Lock::Lock() { pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(storage_), nullptr); }
Lock::~Lock() { pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t*>(storage_)); }
void Lock::lock() { pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(storage_)); }
void Lock::unlock() { pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(storage_)); }

}  // namespace plat
