#include <pthread.h>

#include "support/stack_use.h"

namespace testsupport {

namespace {

struct Job {
    void (*body)(void*);
    void* arg;
    std::size_t stack;
};

void* run(void* p) {
    Job* job = static_cast<Job*>(p);
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* low = nullptr;
        pthread_attr_getstack(&attr, &low, &job->stack);
        pthread_attr_destroy(&attr);
    }
    job->body(job->arg);
    return nullptr;
}

}  // namespace

bool runOnStackOf(std::size_t bytes, void (*body)(void*), void* arg, std::size_t* stack) {
    Job job{body, arg, 0};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_t t;
    const bool started =
        pthread_attr_setstacksize(&attr, bytes) == 0 && pthread_create(&t, &attr, run, &job) == 0;
    pthread_attr_destroy(&attr);
    if (started) pthread_join(t, nullptr);
    *stack = job.stack;
    return started;
}

}  // namespace testsupport
