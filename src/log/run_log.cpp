#include "log/run_log.h"

#include <cstdarg>
#include <cstring>

namespace zmq {

CRunLog::~CRunLog() {}

void CRunLog::openLog(char enabled) {
    plat::LockGuard g(lock_);
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (enabled != 0) {
        // Text mode: on Windows every line feed reaches the disk as CR LF.
        file_ = std::fopen(kFileName, "w+");
    }
    on_.store(file_ != nullptr, std::memory_order_relaxed);
}

void CRunLog::writeLine(const char* message) {
    if (message == nullptr || !isOn()) return;
    int h = 0, m = 0, s = 0;
    plat::localTimeOfDay(&h, &m, &s);
    char line[kLineMax + 1];
    std::memset(line, 0, sizeof(line));
    std::snprintf(line, sizeof(line), "%02d:%02d:%02d tid:%d  %s", h, m, s, plat::currentThreadId(),
                  message);
    plat::LockGuard g(lock_);
    if (file_ == nullptr) return;
    std::fputs(line, file_);
    std::fputs("\n", file_);
    std::fflush(file_);
}

void CRunLog::closeLog() {
    plat::LockGuard g(lock_);
    on_.store(false, std::memory_order_relaxed);
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void logf(std::size_t size, const char* format, ...) {
    if (!runLog().isOn()) return;
    char buf[2048];
    if (size > sizeof(buf)) size = sizeof(buf);
    std::memset(buf, 0, size);
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, size, format, ap);
    va_end(ap);
    runLog().writeLine(buf);
}

}  // namespace zmq
