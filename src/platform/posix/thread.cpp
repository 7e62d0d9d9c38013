// Detached threads on POSIX. The library is linked with -z nodelete, so its
// code stays mapped after dlclose and a thread that outlives an unload can
// still return through it; no per-thread module reference is needed.
#include <pthread.h>

#include <new>

#include "platform/platform.h"

namespace plat {

namespace {

struct Start {
    void (*fn)(void*);
    void* arg;
};

void* trampoline(void* p) {
    Start s = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    s.fn(s.arg);
    return nullptr;
}

}  // namespace

bool startDetachedThread(void (*fn)(void*), void* arg) {
    Start* s = new (std::nothrow) Start{fn, arg};
    if (s == nullptr) return false;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t t;
    int r = pthread_create(&t, &attr, trampoline, s);
    pthread_attr_destroy(&attr);
    if (r != 0) {
        delete s;
        return false;
    }
    return true;
}

}  // namespace plat
