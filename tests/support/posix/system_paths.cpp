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

}  // namespace testsupport
