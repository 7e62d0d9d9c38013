// Small files on POSIX.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/platform.h"

namespace plat {

int readFileStart(const char* name, void* buf, int cap) {
    if (name == nullptr || buf == nullptr || cap < 0) return -1;
    int f;
    do {
        f = ::open(name, O_RDONLY | O_CLOEXEC);
    } while (f < 0 && errno == EINTR);
    if (f < 0) return -1;
    // A regular file gives all it holds up to `cap` in one read; a
    // directory opens but fails here (EISDIR).
    ssize_t r = 0;
    if (cap > 0) {
        do {
            r = ::read(f, buf, static_cast<size_t>(cap));
        } while (r < 0 && errno == EINTR);
    }
    ::close(f);
    return r < 0 ? -1 : static_cast<int>(r);
}

}  // namespace plat
