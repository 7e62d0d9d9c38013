// Decimal numbers of a portal's answer: integers and fractions the way
// strtol and strtod read them, clamped and narrowed, whatever the C locale.
#include "text/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Runs readInt32 and readFloat over tables of zero-terminated texts. Both skip leading white
// space, read as far as the text forms a decimal number, and give 0 for a null pointer or when no
// number starts the text. Integers out of range stop at the int32 limits; fractions become
// infinity or zero.
const float kInf = std::numeric_limits<float>::infinity();

TEST(Decimal, Integers) {
    struct Case {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"", 0},
        {"42", 42},
        {"  42", 42},
        {"\t\n\v\f\r 5", 5},
        {"+7", 7},
        {"-7", -7},
        {"12abc", 12},
        {"abc", 0},
        {"- 5", 0},
        {"+-5", 0},
        {"0x1A", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"99999999999999999999999", INT32_MAX},
        {"007", 7},
        {"1.9", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zmq::readInt32(c.text), c.value);
    }
    EXPECT_EQ(zmq::readInt32(nullptr), 0);
}

TEST(Decimal, Fractions) {
    // 1e50 would fit a double but not a float, so it must turn into infinity on narrowing. The two
    // long rows set a very small or large mantissa against the opposite exponent, so neither part
    // alone decides the result.
    struct Case {
        const char* text;
        float value;
    } cases[] = {
        {"0.5", 0.5f},
        {" -2.5e1", -25.0f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"+1.5", 1.5f},
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"1e-400", 0.0f},
        {"1e50", kInf},
        {"inf", kInf},
        {"-Infinity", -kInf},
        {"abc", 0.0f},
        {"", 0.0f},
        {"+-1", 0.0f},
        {"0x10", 0.0f},
        {"0x1p-3", 0.0f},  // decimal only: strtod would read 0.125
        {"1,5", 1.0f},
        {"3e", 3.0f},
        {"0.000000000000000000000000000000000000000000000000001e360", kInf},
        {"1000000000000000000000000000000000000000e-400", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zmq::readFloat(c.text), c.value);
    }
    // NaN compares unequal even to itself, so these inputs cannot be rows of the table.
    EXPECT_TRUE(std::isnan(zmq::readFloat("nan")));
    EXPECT_TRUE(std::isnan(zmq::readFloat(" -NaN(1)")));
    // -0.0f equals 0.0f, so only the sign bit shows whether the minus survived the underflow.
    EXPECT_TRUE(std::signbit(zmq::readFloat("-1e-400")));
    EXPECT_EQ(zmq::readFloat(nullptr), 0.0f);
}

}  // namespace
