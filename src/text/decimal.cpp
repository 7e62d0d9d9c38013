#include "text/decimal.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace zmq {

namespace {

// The "C" locale's white space, which is what strtol and strtod skip.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* skipSpace(const char* p) {
    while (isSpace(*p)) ++p;
    return p;
}

// For a decimal text that from_chars found out of the double range: true
// when its magnitude is too large (it overflows), false when too small. The
// decimal exponent of its first significant digit decides; the two ranges
// lie more than 600 powers of ten apart, so the sign of that exponent is
// enough.
bool overflows(const char* p, const char* end) {
    long long intDigits = 0, leadingFractionZeros = 0;
    bool significant = false;
    while (p < end && isDigit(*p)) {
        if (*p != '0') significant = true;
        if (significant) ++intDigits;
        ++p;
    }
    if (p < end && *p == '.') {
        ++p;
        while (p < end && isDigit(*p)) {
            if (!significant && *p == '0') ++leadingFractionZeros;
            if (*p != '0') significant = true;
            ++p;
        }
    }
    long long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
        constexpr long long kBig = 1000000000LL;  // far beyond any double
        while (p < end && isDigit(*p)) {
            if (exponent < kBig) exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        if (negative) exponent = -exponent;
    }
    long long scale = intDigits > 0 ? intDigits : -leadingFractionZeros;
    return exponent + scale > 0;
}

}  // namespace

std::int32_t readInt32(const char* text) {
    if (text == nullptr) return 0;
    const char* p = skipSpace(text);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Accumulate towards the sign's limit so that INT32_MIN is reachable.
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    const std::int64_t limit = negative ? kMax + 1 : kMax;
    std::int64_t value = 0;
    for (; isDigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        if (value > limit) value = limit;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

float readFloat(const char* text) {
    if (text == nullptr) return 0.0f;
    const char* p = skipSpace(text);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // from_chars takes a sign of its own; a second sign is not a number.
    if (*p == '+' || *p == '-') return 0.0f;
    const char* end = p + std::strlen(p);
    double value = 0.0;
    std::from_chars_result r = std::from_chars(p, end, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        value = overflows(p, r.ptr) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (r.ec != std::errc()) {
        value = 0.0;
    }
    if (negative) value = -value;
    // Finite doubles beyond the float range round to infinity (IEEE).
    return static_cast<float>(value);
}

}  // namespace zmq
