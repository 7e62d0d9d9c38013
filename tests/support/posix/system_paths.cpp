#include <fcntl.h>
#include <unistd.h>

#include "support/system_paths.h"

namespace testsupport {

std::vector<SystemPath> endlessSystemFiles() {
    std::vector<SystemPath> out = {{"a device of endless zeros", "/dev/zero", false}};
    const char* pagemap = "/proc/self/pagemap";
    const int fd = ::open(pagemap, O_RDONLY);
    if (fd >= 0) {
        char b[8];
        if (::read(fd, b, sizeof(b)) == static_cast<ssize_t>(sizeof(b))) {
            out.push_back({"a regular file that never ends", pagemap, true});
        }
        ::close(fd);
    }
    return out;
}

std::string unwritableDirectory() { return "/proc"; }

std::vector<std::string> deviceNames(const std::string&) { return {}; }

std::string longFormPath(const std::string&) { return ""; }

// FIFOs are the special files of special_file.h here.
struct ListeningPipe::State {};
ListeningPipe::ListeningPipe() = default;
ListeningPipe::~ListeningPipe() = default;
std::vector<std::string> ListeningPipe::names() const { return {}; }
bool ListeningPipe::opened() { return false; }

}  // namespace testsupport
