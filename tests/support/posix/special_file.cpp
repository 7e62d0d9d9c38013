#include "support/special_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

bool makeFifo(const std::string& name) { return mkfifo(name.c_str(), 0600) == 0; }

bool makeDeviceLink(const std::string& name) { return symlink("/dev/null", name.c_str()) == 0; }

namespace detail {

int openFifoPeer(const std::string& name) {
    // Read and write at once: on Linux this never waits, and it is the other
    // end for a reader and a writer alike (a writer gets no SIGPIPE while it
    // stays open; a reader finds the line).
    const int peer = open(name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // Into a full FIFO nothing more goes; a reader finds what is there.
    const ssize_t put = peer >= 0 ? write(peer, "01\n", 3) : 0;
    static_cast<void>(put);
    return peer;
}

void closeFifoPeer(int peer) { close(peer); }

}  // namespace detail

}  // namespace testsupport
