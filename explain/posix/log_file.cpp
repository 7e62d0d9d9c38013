// The run log's file and directory on POSIX systems (see log_file.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "log_file.h"

namespace quroexplain {

RegularFile::RegularFile(const char* path) {
    // Looked at before it is opened, so that no device or pipe is ever
    // opened (opening some has effects of its own); looked at again once
    // open, since the name may have changed hands in between.
    struct stat st;
    if (::stat(path, &st) != 0) {
        state_ =
            errno == ENOENT || errno == ENOTDIR ? LogFileState::Missing : LogFileState::Unreadable;
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        state_ = LogFileState::NotRegular;
        return;
    }
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        state_ = errno == ENOENT ? LogFileState::Missing : LogFileState::Unreadable;
        return;
    }
    handle_ = fd;
    if (::fstat(fd, &st) != 0) return;
    if (!S_ISREG(st.st_mode)) {
        state_ = LogFileState::NotRegular;
        return;
    }
    size_ = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    state_ = LogFileState::Read;
}

RegularFile::~RegularFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

long RegularFile::readAt(std::uint64_t offset, char* buf, std::size_t len) {
    for (;;) {
        const ssize_t n = ::pread(static_cast<int>(handle_), buf, len, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return -1;
    }
}

std::string directoryOf(const char* path) {
    const std::string p(path);
    const std::size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

std::string absoluteDirectory(const std::string& directory) {
    char* real = ::realpath(directory.c_str(), nullptr);
    if (real == nullptr) return directory;
    std::string out(real);
    std::free(real);
    return out;
}

DirectoryState probeDirectory(const std::string& directory) {
    struct stat st;
    if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return DirectoryState::Missing;
    }
    // A dot leads the name: no customer number holds one.
    const std::string stem = directory + "/.zmquro-explain-probe-" + std::to_string(::getpid());
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = stem + "-" + std::to_string(attempt);
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(name.c_str());
            return DirectoryState::Writable;
        }
        // Any other refusal (no right to write, a read-only file system, a
        // directory of the system's such as /proc) is what the library met.
        if (errno != EEXIST && errno != EINTR) return DirectoryState::Unwritable;
    }
    return DirectoryState::Unwritable;
}

}  // namespace quroexplain
