#include "support/special_file.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <system_error>
#include <thread>

namespace testsupport {

bool makeDirectory(const std::string& name) {
    std::error_code ec;
    return std::filesystem::create_directory(name, ec);
}

const SpecialFile kSpecialFiles[3] = {
    {"a FIFO", makeFifo},
    {"a link to /dev/null", makeDeviceLink},
    {"a directory", makeDirectory},
};

bool makeSpecialFile(const SpecialFile& kind, const std::string& name) {
    if (kind.make(name)) return true;
    std::printf("skipped row: no %s can be made here\n", kind.name);
    return false;
}

bool returnsWithin(int seconds, const std::string& fifo, const std::function<void()>& call) {
    std::promise<void> returned;
    std::future<void> done = returned.get_future();
    std::thread worker([&] {
        call();
        returned.set_value();
    });
    const bool inTime = done.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
    int peer = -1;
    if (!inTime) peer = detail::openFifoPeer(fifo);
    // Still blocked with the FIFO's other side open (or none could be
    // opened): blocked elsewhere, and no join would return. The process
    // ends with the reason rather than wait for the test's time-out.
    if (!inTime && done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::fprintf(stderr,
                     "the call is still blocked 10 s after %s was opened from its other side\n",
                     fifo.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    worker.join();
    if (peer >= 0) detail::closeFifoPeer(peer);
    return inTime;
}

}  // namespace testsupport
