/*
 * Writes prefixed lines to standard error under a mutex and makes raw bytes printable. logLine
 * does not look at the verbose flag; callers test verbose() themselves.
 */
#include "lab/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace qurolab {

namespace {
std::mutex gLogLock;
std::atomic<bool> gVerbose{false};
}  // namespace

void logLine(const std::string& line) {
    std::lock_guard<std::mutex> g(gLogLock);
    std::fprintf(stderr, "quro-lab: %s\n", line.c_str());
    std::fflush(stderr);
}

void setVerbose(bool on) { gVerbose = on; }
bool verbose() { return gVerbose; }

std::string printable(const std::string& bytes, std::size_t max) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        // Tests the output length, not the input's. An escape adds four characters, so with max
        // 200 the text can reach 203 before "...".
        if (out.size() >= max) {
            out += "...";
            break;
        }
        // The backslash is escaped too, so a literal "\x0a" cannot be mistaken for a newline byte.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace qurolab
