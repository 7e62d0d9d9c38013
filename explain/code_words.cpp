// Error codes in words (see code_words.h).
#include "code_words.h"

#include <cstdio>

#include "api/error_table.h"

namespace quroexplain {

// Prints codes as at least four hexadecimal digits, so -1 becomes 0xFFFFFFFF, and adds the
// constant's name when the list has one.
std::string hexCode(std::int32_t code) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "0x%04X", static_cast<unsigned>(code));
    return buf;
}

std::string codeWords(std::int32_t code) {
    const std::string name = zmq::errorName(code);
    return hexCode(code) + (name.empty() ? "" : " " + name);
}

}  // namespace quroexplain
