#include "support/special_file.h"

#include <chrono>
#include <future>
#include <thread>

namespace testsupport {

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
