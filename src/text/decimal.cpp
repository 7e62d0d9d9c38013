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

// "digits[.digits]" with 1 to kShortDecimalDigits digits in all reads as
// m / 10^k, m the digits as one integer and k the fraction's length. Both
// are exact in a double, so the one division is correctly rounded, as
// from_chars would round.
constexpr int kShortDecimalDigits = 15;
double shortDecimalValue(std::int64_t m, int fraction) {
    static const double kPow10[kShortDecimalDigits + 1] = {
        1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    return static_cast<double>(m) / kPow10[fraction];
}

// The common case of a peer's fraction, "digits[.digits]" of at most 15
// digits and no exponent, without from_chars (see shortDecimalValue).
// False (nothing stored) for anything else, which from_chars then reads.
bool shortDecimal(const char* p, std::size_t n, double* out) {
    // Indices up to n or the first byte that is no digit (a NUL included).
    std::int64_t m = 0;
    int digits = 0, fraction = 0;
    std::size_t i = 0;
    for (; i < n && isDigit(p[i]); ++i) {
        if (++digits > kShortDecimalDigits) return false;
        m = m * 10 + (p[i] - '0');
    }
    if (i < n && p[i] == '.') {
        for (++i; i < n && isDigit(p[i]); ++i, ++fraction) {
            if (++digits > kShortDecimalDigits) return false;
            m = m * 10 + (p[i] - '0');
        }
    }
    if (digits == 0 || (i < n && (p[i] == 'e' || p[i] == 'E'))) return false;
    *out = shortDecimalValue(m, fraction);
    return true;
}

}  // namespace

std::int32_t readInt32(const char* text) { return readInt32(text, static_cast<std::size_t>(-1)); }

std::int32_t readInt32(const char* text, std::size_t len) {
    if (text == nullptr) return 0;
    // Indices, not an end pointer: `len` may stand for "up to the NUL". A
    // NUL is neither white space, a sign nor a digit, so it ends the scan.
    std::size_t i = 0;
    // The common case, a few digits and nothing else before them: nine
    // digits cannot pass the limits.
    if (len > 0 && isDigit(text[0])) {
        const std::size_t fast = len < 9 ? len : 9;
        std::int32_t v = 0;
        for (; i < fast && isDigit(text[i]); ++i) v = v * 10 + (text[i] - '0');
        if (i < fast || i == len || !isDigit(text[i])) return v;
        i = 0;  // ten digits or more: read again with the limits
    }
    while (i < len && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < len && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulate towards the sign's limit so that INT32_MIN is reachable.
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    const std::int64_t limit = negative ? kMax + 1 : kMax;
    std::int64_t value = 0;
    for (; i < len && isDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > limit) value = limit;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

float readFloat(const char* text) { return readFloat(text, static_cast<std::size_t>(-1)); }

float readFloat(const char* text, std::size_t len) {
    if (text == nullptr) return 0.0f;
    std::size_t i = 0;
    while (i < len && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < len && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // from_chars takes a sign of its own; a second sign is not a number.
    if (i < len && (text[i] == '+' || text[i] == '-')) return 0.0f;
    const char* p = text + i;
    double value = 0.0;
    if (!shortDecimal(p, len - i, &value)) {
        const char* end = p + strnlen(p, len - i);
        std::from_chars_result r = std::from_chars(p, end, value, std::chars_format::general);
        if (r.ec == std::errc::result_out_of_range) {
            value = overflows(p, r.ptr) ? std::numeric_limits<double>::infinity() : 0.0;
        } else if (r.ec != std::errc()) {
            value = 0.0;
        }
    }
    if (negative) value = -value;
    // Finite doubles beyond the float range round to infinity (IEEE).
    return static_cast<float>(value);
}

}  // namespace zmq
