// Small files on POSIX.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/platform.h"

namespace plat {

// Unbuffered file access over open, read and write, each restarted when a signal interrupts it.
// The descriptor from fileCreate travels as a File through fileWrite to fileClose, and the caller
// owns it in between.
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
    // With cap 0 nothing is read, and a name that opens gives 0.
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
    int f;
    do {
        f = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (f < 0 && errno == EINTR);
    return f < 0 ? kInvalidFile : static_cast<File>(f);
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

void fileClose(File f) {
    if (f != kInvalidFile) ::close(static_cast<int>(f));
}

}  // namespace plat
