#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/resources.h"

namespace testsupport {

namespace {

// Calls `each` with the target of every descriptor of this process but the
// listing's own; the number of descriptors, -1 when they cannot be listed.
template <typename Each>
int forEachDescriptor(Each each) {
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    const int own = dirfd(d);
    int n = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
        ++n;
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t len = readlink(link.c_str(), target, sizeof(target) - 1);
        target[len > 0 ? len : 0] = '\0';
        each(target);
    }
    closedir(d);
    return n;
}

// A file, not a socket, pipe or other kernel object ("socket:[N]" and the
// like), nor a device.
bool isFile(const char* target) {
    return target[0] == '/' && std::strncmp(target, "/dev/", 5) != 0;
}

}  // namespace

int openDescriptorCount() {
    return forEachDescriptor([](const char*) {});
}

int openHandleCount() { return openDescriptorCount(); }

int openFileCount() {
    int files = 0;
    const int n = forEachDescriptor([&files](const char* target) { files += isFile(target); });
    return n < 0 ? -1 : files;
}

bool holdsFileNamed(const char* name) {
    bool held = false;
    forEachDescriptor([&](const char* target) {
        const char* slash = std::strrchr(target, '/');
        held = held || (isFile(target) && slash != nullptr && std::strcmp(slash + 1, name) == 0);
    });
    return held;
}

bool canTellOpenFiles() { return openDescriptorCount() >= 0; }

DescriptorZeroFreed::DescriptorZeroFreed() {
    if (::fcntl(0, F_GETFD) != -1) {
        saved_ = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
        if (saved_ < 0) return;
        ::close(0);
    }
    freed_ = ::fcntl(0, F_GETFD) == -1;
}

DescriptorZeroFreed::~DescriptorZeroFreed() {
    // Whatever the code under test left on 0 is closed: by the dup2 of the
    // former descriptor 0, or, where none was open, as it was.
    if (saved_ >= 0) {
        ::dup2(saved_, 0);
        ::close(saved_);
    } else if (freed_) {
        ::close(0);
    }
}

}  // namespace testsupport
