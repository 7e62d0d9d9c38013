// Clocks and thread identity on POSIX.
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform.h"

namespace plat {

std::uint32_t tickCount() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
}

namespace {

// gettid is a system call, and every run-log line asks for it; a thread's
// identifier never changes, so each thread asks once. The child of a fork
// (whose one thread has an identifier of its own) forgets the parent's.
thread_local int t_threadId = 0;
pthread_once_t g_atForkOnce = PTHREAD_ONCE_INIT;

void forgetThreadId() { t_threadId = 0; }
void registerAtFork() { pthread_atfork(nullptr, nullptr, forgetThreadId); }

}  // namespace

int currentThreadId() {
    if (t_threadId == 0) {
        pthread_once(&g_atForkOnce, registerAtFork);
        t_threadId = static_cast<int>(syscall(SYS_gettid));
    }
    return t_threadId;
}

void localTimeOfDay(int* hour, int* minute, int* second) {
    time_t now = time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    *hour = t.tm_hour;
    *minute = t.tm_min;
    *second = t.tm_sec;
}

void sleepMs(int ms) {
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

}  // namespace plat
