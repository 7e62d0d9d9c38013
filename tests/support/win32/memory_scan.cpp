/*
 * Stubs for Windows: both report -1 and do nothing else.
 */
#include "support/memory_scan.h"

namespace testsupport {

long countInWritableMemory(const void*, std::size_t) { return -1; }

int runInChildProcess(int (*)(void*), void*, int) { return -1; }

}  // namespace testsupport
