// Small files on POSIX.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace plat {

namespace {

// Opens `name` without waiting for anything and keeps it only when it is a
// regular file: a FIFO would block a plain open until its other end is
// opened (and a read until it writes), a device or a terminal is nobody's
// centre code or log. O_NONBLOCK makes the open itself return at once (a
// FIFO without a reader refuses a writer with ENXIO); it changes nothing
// for the regular file that is kept. -1 for anything else; `size` gets
// the file's size when asked.
int openRegular(const char* name, int flags, mode_t mode, off_t* size = nullptr) {
    int f;
    do {
        f = ::open(name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    } while (f < 0 && errno == EINTR);
    if (f < 0) return -1;
    struct stat st;
    if (::fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(f);
        return -1;
    }
    if (size != nullptr) *size = st.st_size;
    return f;
}

}  // namespace

int readFileStart(const char* name, void* buf, int cap) {
    if (name == nullptr || buf == nullptr || cap < 0) return -1;
    const int f = openRegular(name, O_RDONLY, 0);
    if (f < 0) return -1;
    ssize_t r = 0;
    if (cap > 0) {
        do {
            r = ::read(f, buf, static_cast<size_t>(cap));
        } while (r < 0 && errno == EINTR);
    }
    ::close(f);
    return r < 0 ? -1 : static_cast<int>(r);
}

File fileCreate(const char* name) {
    if (name == nullptr) return kInvalidFile;
    // Emptied only once it is known to be a regular file, and only when it
    // holds something: a truncation to 0 makes ext4 (auto_da_alloc) start
    // writing the file back at its close, which a new customer's file, just
    // created empty, would pay on every resolution.
    off_t size = 0;
    const int f = openRegular(name, O_WRONLY | O_CREAT, 0666, &size);
    if (f < 0) return kInvalidFile;
    int r = 0;
    if (size != 0) {
        do {
            r = ::ftruncate(f, 0);
        } while (r != 0 && errno == EINTR);
    }
    if (r != 0) {
        ::close(f);
        return kInvalidFile;
    }
    return static_cast<File>(f);
}

int fileWrite(File f, const void* data, int len) {
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        const ssize_t r = ::write(static_cast<int>(f), p, static_cast<size_t>(len));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // A short write goes on from where it stopped: with 4 of 10 bytes taken, the next call
        // gets the other 6.
        p += r;
        len -= static_cast<int>(r);
    }
    return 0;
}

bool fileClose(File f) {
    if (f == kInvalidFile) return false;
    return ::close(static_cast<int>(f)) == 0;
}

}  // namespace plat
