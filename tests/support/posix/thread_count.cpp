/*
 * Counts threads as the entries of /proc/self/task, skipping dot names; -1 when it cannot be
 * opened.
 */
#include <dirent.h>

#include "support/threads.h"

namespace testsupport {

int processThreadCount() {
    DIR* d = opendir("/proc/self/task");
    if (d == nullptr) return -1;
    int n = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
    return n;
}

}  // namespace testsupport
