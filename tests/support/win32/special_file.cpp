#include "support/special_file.h"

namespace testsupport {

// A Windows working directory holds no FIFO and no link to a device that a
// test could make: the rows that need one are skipped.
bool makeFifo(const std::string&) { return false; }
bool makeDeviceLink(const std::string&) { return false; }

namespace detail {

int openFifoPeer(const std::string&) { return -1; }
void closeFifoPeer(int) {}

}  // namespace detail

}  // namespace testsupport
