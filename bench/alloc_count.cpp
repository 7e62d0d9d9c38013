// Heap allocations counted per thread, for the counting mode of the network
// benchmark: malloc, calloc and realloc of the whole process are replaced by
// ones that count on the thread that asked for it and hand on to glibc's
// allocator (its __libc_* entry points exist for exactly this). The
// library's own allocations are then those its calls make on that thread;
// the lab's threads are not counted.
#include "alloc_count.h"

#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t n);
void* __libc_calloc(std::size_t count, std::size_t n);
void* __libc_realloc(void* p, std::size_t n);
void __libc_free(void* p);
}

namespace {
thread_local bool t_counting = false;
thread_local long t_count = 0;

inline void count() {
    if (t_counting) ++t_count;
}
}  // namespace

namespace bench {

void countAllocations(bool on) { t_counting = on; }

long allocationsCounted() { return t_count; }

}  // namespace bench

extern "C" {

void* malloc(std::size_t n) {
    count();
    return __libc_malloc(n);
}

void* calloc(std::size_t count_, std::size_t n) {
    count();
    return __libc_calloc(count_, n);
}

void* realloc(void* p, std::size_t n) {
    count();
    return __libc_realloc(p, n);
}

void free(void* p) { __libc_free(p); }

}  // extern "C"
