/*
 * Converts the whole text in a single iconv call, into a buffer of twice the input's size plus
 * four bytes.
 */
#include "support/gbk.h"

#include <iconv.h>

namespace testsupport {

std::string utf8ToGbk(const std::string& utf8) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string in = utf8;
    std::string out(in.size() * 2 + 4, '\0');
    char* ip = in.data();
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return {};
    // `ol` is the space left over, so this keeps just the bytes written.
    out.resize(out.size() - ol);
    return out;
}

}  // namespace testsupport
