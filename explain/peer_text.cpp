// Peer texts as they are shown (see peer_text.h).
#include "peer_text.h"

#include <cstdio>

namespace quroexplain {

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
// byte that starts no valid sequence (an overlong form, a surrogate or a
// value above U+10FFFF included).
std::size_t utf8At(std::string_view s, std::size_t i, std::uint32_t* cp) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    std::uint32_t v = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        v = (v << 6) | (c & 0x3F);
    }
    static const std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < kLeast[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return n;
}

bool isUtf8(std::string_view s) {
    std::uint32_t cp = 0;
    for (std::size_t i = 0, n; i < s.size(); i += n) {
        if ((n = utf8At(s, i, &cp)) == 0) return false;
    }
    return true;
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

std::string shownPath(std::string_view path) {
    return isUtf8(path) ? escapedUtf8(path, false) : shownText(path);
}

std::string escapedUtf8(std::string_view utf8, bool lineFeeds, bool asciiOnly) {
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
        if (cp == '\n' && lineFeeds) {
            out.push_back('\n');
        } else if (isUnshown(cp) || (cp > 0x7E && asciiOnly)) {
            putEscape(&out, "\\u{%04X}", cp);
        } else {
            putUtf8(&out, cp);
        }
    }
    return out;
}

}  // namespace quroexplain
