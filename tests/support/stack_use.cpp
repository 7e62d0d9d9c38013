#include "support/stack_use.h"

#include <cstdint>
#include <thread>

namespace testsupport {

namespace {

constexpr std::size_t kPainted = 256 * 1024;
constexpr unsigned char kMark = 0xA5;

// Where paint() left its area: the memory below the measuring frame, which
// the measured call's frames then occupy.
volatile std::uintptr_t g_area = 0;

__attribute__((noinline)) void paint() {
    volatile unsigned char area[kPainted];
    for (std::size_t i = 0; i < kPainted; ++i) area[i] = kMark;
    g_area = reinterpret_cast<std::uintptr_t>(area);
}

__attribute__((noinline)) std::size_t measureHere(void (*body)(void*), void* arg) {
    volatile unsigned char top = 0;
    paint();
    body(arg);
    // The stack grows down: the lowest byte that changed is the deepest.
    const auto* area = reinterpret_cast<const volatile unsigned char*>(g_area);
    std::size_t untouched = 0;
    while (untouched < kPainted && area[untouched] == kMark) ++untouched;
    const auto deepest = reinterpret_cast<std::uintptr_t>(area + untouched);
    const auto from = reinterpret_cast<std::uintptr_t>(&top);
    return from > deepest ? from - deepest : 0;
}

}  // namespace

std::size_t measureStackUseHere(void (*body)(void*), void* arg) { return measureHere(body, arg); }

std::size_t measureStackUse(void (*body)(void*), void* arg) {
    std::size_t used = 0;
    try {
        std::thread t([&] { used = measureHere(body, arg); });
        t.join();
    } catch (...) {
        return 0;
    }
    return used;
}

}  // namespace testsupport
