// Peer texts as they are shown (see peer_text.h).
#include "peer_text.h"

#include <cstdio>

namespace quroquery {

namespace {

void putUtf8(std::string* out, std::uint32_t cp) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void putEscape(std::string* out, const char* format, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof(text), format, value);
    *out += text;
}

// Characters a terminal acts on, or that reorder the text around them.
bool isUnshown(std::uint32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029;
}

void putShown(std::string* out, std::uint32_t cp) {
    if (isUnshown(cp)) {
        putEscape(out, "\\u{%04X}", cp);
    } else {
        putUtf8(out, cp);
    }
}

// The code point of the UTF-8 sequence at s[i] and its length; 0 for a
// byte that starts no valid sequence.
std::size_t utf8At(const std::string& s, std::size_t i, std::uint32_t* cp) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    std::uint32_t v = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        v = (v << 6) | (c & 0x3F);
    }
    *cp = v;
    return n;
}

}  // namespace

std::string shownText(std::string_view gbk) {
    std::string out;
    for (std::size_t i = 0; i < gbk.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(gbk[i]);
        if (b < 0x80) {
            putShown(&out, b);
            continue;
        }
        std::uint32_t cp = 0;
        if (i + 1 < gbk.size() && gbkPair(b, static_cast<unsigned char>(gbk[i + 1]), &cp)) {
            putShown(&out, cp);
            ++i;
            continue;
        }
        putEscape(&out, "\\x%02x", b);
    }
    return out;
}

std::string terminalText(const std::string& utf8, bool utf8Terminal) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        std::uint32_t cp = 0;
        const std::size_t n = utf8At(utf8, i, &cp);
        if (n == 0) {
            putEscape(&out, "\\x%02x", static_cast<unsigned char>(utf8[i]));
            ++i;
            continue;
        }
        i += n;
        if (isUnshown(cp) && cp != '\n') {
            putEscape(&out, "\\u{%04X}", cp);
        } else if (cp > 0x7E && !utf8Terminal) {
            putEscape(&out, "\\u{%04X}", cp);
        } else {
            putUtf8(&out, cp);
        }
    }
    return out;
}

}  // namespace quroquery
