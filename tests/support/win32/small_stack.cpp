#include <windows.h>

#include "support/stack_use.h"

namespace testsupport {

namespace {

struct Job {
    void (*body)(void*);
    void* arg;
    std::size_t asked;
    std::size_t stack;  // what the body had
};

// The thread's stack reservation, by the routine Windows 8 and later (and
// Wine) have; looked up, since the headers of the Windows 7 API level this
// build keeps to do not declare it. 0 where it is missing.
std::size_t reservation() {
    using Limits = void(WINAPI*)(PULONG_PTR, PULONG_PTR);
    const auto limits = reinterpret_cast<Limits>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetCurrentThreadStackLimits")));
    ULONG_PTR low = 0, high = 0;
    if (limits != nullptr) limits(&low, &high);
    return static_cast<std::size_t>(high - low);
}

__attribute__((noinline)) void runBody(Job* job) { job->body(job->arg); }

DWORD WINAPI run(void* p) {
    Job* job = static_cast<Job*>(p);
    job->stack = reservation();
    if (job->stack > job->asked) {
        // Wine reserves at least 1 MiB whatever the thread asked for: the
        // part above what was asked for is taken first (the probe of each
        // of its pages moves the guard page down as a deep frame would), so
        // the body has what it would have on a thread of the asked size.
        volatile char* pad = static_cast<volatile char*>(__builtin_alloca(job->stack - job->asked));
        pad[0] = 0;
        job->stack = job->asked;
        runBody(job);
        pad[0] = 1;
        return 0;
    }
    runBody(job);
    return 0;
}

}  // namespace

bool runOnStackOf(std::size_t bytes, void (*body)(void*), void* arg, std::size_t* stack) {
    Job job{body, arg, bytes, 0};
    // The whole stack reserved is `bytes` (its guard page included), as a
    // terminal's CreateThread with this flag gets it on Windows.
    HANDLE t = CreateThread(nullptr, bytes, run, &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (t == nullptr) return false;
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    *stack = job.stack;
    return true;
}

}  // namespace testsupport
