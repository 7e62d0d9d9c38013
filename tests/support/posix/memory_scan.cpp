/*
 * Counts a byte pattern in the process's own memory by reading /proc/self/maps in full and then
 * searching each readable and writable range in place. A separate helper forks a child, runs a
 * function there and passes its result back as the exit status.
 */
#include "support/memory_scan.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace testsupport {

namespace {

std::string readMaps() {
    std::string out;
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof(buf));
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return out;
}

long countIn(const unsigned char* from, const unsigned char* to, const unsigned char* needle,
             std::size_t len) {
    long n = 0;
    const unsigned char* p = from;
    while (static_cast<std::size_t>(to - p) >= len) {
        // Limits the search to starts with room for the whole needle: 10 bytes left and a needle
        // of 4 give 7 starts.
        const void* hit = std::memchr(p, needle[0], static_cast<std::size_t>(to - p) - len + 1);
        if (hit == nullptr) break;
        p = static_cast<const unsigned char*>(hit);
        if (std::memcmp(p, needle, len) == 0) ++n;
        // Moves on by one byte, so overlapping matches count: "aa" occurs twice in "aaa".
        ++p;
    }
    return n;
}

}  // namespace

long countInWritableMemory(const void* needle, std::size_t len) {
    if (needle == nullptr || len == 0) return -1;
    const std::string maps = readMaps();
    if (maps.empty()) return -1;
    long total = 0;
    std::size_t at = 0;
    while (at < maps.size()) {
        std::size_t end = maps.find('\n', at);
        if (end == std::string::npos) end = maps.size();
        const std::string line = maps.substr(at, end - at);
        at = end + 1;
        unsigned long lo = 0, hi = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms) != 3) continue;
        if (perms[0] != 'r' || perms[1] != 'w') continue;
        // Kernel-provided pages are not the process's own data.
        if (line.find("[vvar") != std::string::npos || line.find("[vsyscall]") != std::string::npos)
            continue;
        total += countIn(reinterpret_cast<const unsigned char*>(lo),
                         reinterpret_cast<const unsigned char*>(hi),
                         static_cast<const unsigned char*>(needle), len);
    }
    return total;
}

int runInChildProcess(int (*body)(void*), void* arg, int timeoutSeconds) {
    // Empties the stdio buffers first, so the child does not inherit pending output and write it
    // again.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // SIGALRM's default action kills the child, which the parent then reports as -1. A
        // time-out of 0 sets no alarm.
        alarm(static_cast<unsigned>(timeoutSeconds));
        // _exit() skips the exit handlers and static destructors inherited from the parent. The
        // mask turns 256 into 0 and -1 into 255.
        _exit(body(arg) & 0xFF);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // A signal can interrupt the wait while the child still runs, so EINTR waits again.
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
