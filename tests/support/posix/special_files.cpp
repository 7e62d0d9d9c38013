#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/special_files.h"

namespace testsupport {

std::vector<SpecialFile> specialFiles(const std::string& dir) {
    std::vector<SpecialFile> out;
    const std::string fifo = dir + "/fifo-zmqurolog.txt";
    if (::mkfifo(fifo.c_str(), 0600) == 0) out.push_back({"a FIFO", fifo});
    out.push_back({"a device", "/dev/zero"});
    out.push_back({"a directory", dir});
    return out;
}

std::string endlessRegularFile() {
    const char* path = "/proc/self/pagemap";
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0) return "";
    char b[8];
    const bool readable = ::read(fd, b, sizeof(b)) == static_cast<ssize_t>(sizeof(b));
    ::close(fd);
    return readable ? path : "";
}

std::string unwritableDirectory() { return "/proc"; }

}  // namespace testsupport
