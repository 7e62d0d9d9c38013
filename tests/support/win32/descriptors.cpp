#include "support/resources.h"

namespace testsupport {

// Windows has no list of a process's sockets that a test could read
// cheaply; the checks that need one are skipped there.
int openDescriptorCount() { return -1; }

}  // namespace testsupport
