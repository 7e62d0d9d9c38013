// Gathering one typed line of a secret, whatever reads its bytes (the
// POSIX and Windows consoles, console.cpp).
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace quroquery {

// Takes bytes from `readByte` (bool(char*): false at end of input or on a
// read error) up to a line feed into `out`, which the caller has cleared:
// at most size - 1 of them, so the line stays NUL-terminated; a longer line
// is read on to its end and refused. A CR before the line feed is dropped.
// On false, `out` is cleared again.
template <typename ReadByte>
bool gatherSecretLine(ReadByte readByte, char* out, std::size_t size) {
    std::size_t len = 0;
    bool ended = false, fits = true;
    char c;
    while (readByte(&c)) {
        if (c == '\n') {
            ended = true;
            break;
        }
        if (len + 1 < size) {
            out[len++] = c;
        } else {
            fits = false;
        }
    }
    if (len > 0 && out[len - 1] == '\r') out[--len] = '\0';
    if (ended && fits) return true;
    plat::wipeSecret(out, size);
    return false;
}

}  // namespace quroquery
