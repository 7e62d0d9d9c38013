/*
 * Runs an io_context on a new thread, re-entering the loop after an exception and ending once
 * run() returns normally.
 */
#include "lab/io_thread.h"

#include <exception>
#include <utility>

#include "lab/log.h"

namespace qurolab {

std::thread runIoThread(asio::io_context& ioc, std::string logPrefix) {
    return std::thread([&ioc, prefix = std::move(logPrefix)] {
        for (;;) {
            try {
                ioc.run();
                return;
            } catch (const std::exception& e) {
                // run() may be called again after an exception without restart().
                logLine(prefix + "internal error: " + e.what());
            }
        }
    });
}

}  // namespace qurolab
