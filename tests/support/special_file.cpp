#include "support/special_file.h"

#include <chrono>
#include <cstdio>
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
    worker.join();
    if (peer >= 0) detail::closeFifoPeer(peer);
    return inTime;
}

}  // namespace testsupport
