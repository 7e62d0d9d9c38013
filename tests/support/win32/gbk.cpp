/*
 * Converts UTF-8 to GBK by way of UTF-16, sizing each buffer with a first call that only measures.
 */
#include "support/gbk.h"

#include <windows.h>

namespace testsupport {

std::string utf8ToGbk(const std::string& utf8) {
    int wn = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                 static_cast<int>(utf8.size()), nullptr, 0);
    // Empty or malformed UTF-8 ends here with an empty result, since MB_ERR_INVALID_CHARS makes
    // bad sequences fail.
    if (wn <= 0) return {};
    std::wstring w(static_cast<size_t>(wn), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), wn);
    int gn = WideCharToMultiByte(936, 0, w.data(), wn, nullptr, 0, nullptr, nullptr);
    if (gn <= 0) return {};
    std::string g(static_cast<size_t>(gn), '\0');
    WideCharToMultiByte(936, 0, w.data(), wn, g.data(), gn, nullptr, nullptr);
    return g;
}

}  // namespace testsupport
