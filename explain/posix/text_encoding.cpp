// GBK pairs through iconv.
#include <iconv.h>

#include <mutex>

#include "peer_text.h"

namespace quroexplain {

bool gbkPair(unsigned char lead, unsigned char trail, std::uint32_t* codePoint) {
    if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE || trail == 0x7F) return false;
    static std::mutex lock;
    static iconv_t cd = iconv_open("UTF-32LE", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    unsigned char out[8] = {};
    char* inp = in;
    char* outp = reinterpret_cast<char*>(out);
    std::size_t inLeft = sizeof(in), outLeft = sizeof(out);
    const std::lock_guard<std::mutex> hold(lock);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0 ||
        outLeft != 4) {
        return false;
    }
    *codePoint = static_cast<std::uint32_t>(out[0]) | (static_cast<std::uint32_t>(out[1]) << 8) |
                 (static_cast<std::uint32_t>(out[2]) << 16) |
                 (static_cast<std::uint32_t>(out[3]) << 24);
    return true;
}

}  // namespace quroexplain
