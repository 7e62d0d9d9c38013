// GBK pairs through code page 936.
#include <windows.h>

#include "peer_text.h"

namespace quroexplain {

// `*codePoint` is written only when the result is true; on false it keeps the caller's value.
bool gbkPair(unsigned char lead, unsigned char trail, std::uint32_t* codePoint) {
    if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE || trail == 0x7F) return false;
    const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    wchar_t out[2] = {};
    const int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, in, 2, out, 2);
    // 0 means the conversion failed, as for an unmapped pair; 2 would mean two UTF-16 units, not
    // one character.
    if (n != 1) return false;
    *codePoint = static_cast<std::uint32_t>(out[0]);
    return true;
}

}  // namespace quroexplain
