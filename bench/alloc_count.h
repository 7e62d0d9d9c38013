// Heap allocations of the calling thread while counting is on (see
// alloc_count.cpp; linked into the network benchmark only).
#pragma once

namespace bench {

void countAllocations(bool on);
long allocationsCounted();

}  // namespace bench
