// QURO_GetErrorDescribe: every code's GBK bytes, and the buffer rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/gbk.h"
#include "zmquro.h"

namespace {

struct Row {
    int32_t code;
    const char* utf8;
};

const Row kRows[] = {
#define ROW(code, name, utf8, gbk) {code, utf8},
    QURO_ERROR_LIST(ROW)
#undef ROW
};

std::string describe(int32_t code, int32_t size) {
    std::vector<char> buf(static_cast<size_t>(size > 0 ? size : 1), '\x7f');
    QURO_GetErrorDescribe(code, buf.data(), size);
    return std::string(buf.data(), buf.size());
}

TEST(ErrorDescribe, EveryCodeGivesItsGbkText) {
    // The GBK bytes are converted here from the UTF-8 text, independently
    // of the library's table, so a mistyped byte is caught.
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.code);
        std::string gbk = testsupport::utf8ToGbk(r.utf8);
        ASSERT_FALSE(gbk.empty());
        std::string got = describe(r.code, 64);
        EXPECT_EQ(got.substr(0, gbk.size()), gbk);
        EXPECT_EQ(got.find_first_not_of('\0', gbk.size()), std::string::npos);
    }
}

TEST(ErrorDescribe, SharedTextsAreIdentical) {
    const int32_t pairs[][2] = {{0x1005, 0x1009}, {0x1006, 0x100A}, {0x1007, 0x100B},
                                {0x1008, 0x100C}, {0x100E, 0x1017}, {0x100F, 0x1013},
                                {0x100F, 0x1014}};
    for (auto& p : pairs) EXPECT_EQ(describe(p[0], 32), describe(p[1], 32)) << p[0] << " " << p[1];
}

TEST(ErrorDescribe, BufferCases) {
    struct Case {
        int32_t code;
        int32_t size;
        size_t textBytes;  // bytes of the text expected before the zeros
    } cases[] = {
        {0x100F, 10, 9},                       // cut inside a two-byte character
        {0x100F, 1, 0},                        // room for the terminating zero only
        {0x100F, 24, 23},                      // one byte short of the 24-byte text
        {0x100F, 25, 24},                      // the longest text fits whole
        {0x101A, 0x101A, 8}, {0x101B, 16, 0},  // unknown code: all zero
        {-1, 16, 0},         {5, 16, 0},
    };
    const std::string full = testsupport::utf8ToGbk("查询客户所属交易中心失败");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.size));
        std::string got = describe(c.code, c.size);
        ASSERT_EQ(got.size(), static_cast<size_t>(c.size));
        if (c.code == 0x100F) {
            EXPECT_EQ(got.substr(0, c.textBytes), full.substr(0, c.textBytes));
        }
        EXPECT_EQ(got.find_first_not_of('\0', c.textBytes), std::string::npos);
    }
}

TEST(ErrorDescribe, NullBufferAndNonPositiveSizeWriteNothing) {
    QURO_GetErrorDescribe(0x1001, nullptr, 64);
    char buf[8];
    std::memset(buf, 'x', sizeof(buf));
    QURO_GetErrorDescribe(0x1001, buf, 0);
    QURO_GetErrorDescribe(0x1001, buf, -5);
    EXPECT_EQ(std::string(buf, sizeof(buf)), std::string(8, 'x'));
}

}  // namespace
