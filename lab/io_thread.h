// The thread that runs one of the lab's io_contexts (the lab's listeners,
// the control server).
#pragma once

#include <asio/io_context.hpp>
#include <string>
#include <thread>

namespace qurolab {

// Runs `ioc` on a thread of its own until it stops. Handlers use the
// error-code forms throughout; anything that still escapes one (memory) is
// logged as "PREFIXinternal error: WHAT" and the loop goes on. `ioc` must
// outlive the thread.
std::thread runIoThread(asio::io_context& ioc, std::string logPrefix);

}  // namespace qurolab
