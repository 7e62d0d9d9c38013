// The explanation record's promise for every text, as the tests check it:
// NUL-terminated within its field, valid UTF-8, no control character (but
// the line feeds of `text`).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "zmquro_explain.h"

namespace explaintest {

inline void expectShownText(const char* field, std::size_t size, bool lineFeeds) {
    const void* nul = std::memchr(field, '\0', size);
    ASSERT_NE(nullptr, nul);
    const std::string s(field, static_cast<const char*>(nul) - field);
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b < 0x80         ? 1
                              : (b >> 5) == 6  ? 2
                              : (b >> 4) == 14 ? 3
                              : (b >> 3) == 30 ? 4
                                               : 0;
        ASSERT_NE(0u, n) << "not UTF-8 at " << i << ": " << s;
        ASSERT_LE(i + n, s.size()) << s;
        std::uint32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            ASSERT_EQ(0x80, static_cast<unsigned char>(s[i + k]) & 0xC0) << s;
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) ||
                             (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
        EXPECT_TRUE(!control || (lineFeeds && cp == '\n'))
            << "control U+" << std::hex << cp << " in: " << s;
        i += n;
    }
}

inline void expectShownRecord(const QuroExplanation& e) {
    expectShownText(e.call, sizeof(e.call), false);
    expectShownText(e.peer, sizeof(e.peer), false);
    expectShownText(e.step, sizeof(e.step), false);
    expectShownText(e.sentence, sizeof(e.sentence), false);
    expectShownText(e.text, sizeof(e.text), true);
}

}  // namespace explaintest
