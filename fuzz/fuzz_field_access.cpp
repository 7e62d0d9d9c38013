// getField, FieldCursor and setField on arbitrary records, buffer sizes,
// field numbers and separators, each checked against a plain string model
// of the same rules. Buffers are allocated to their exact sizes, so any
// read or write outside them is caught by AddressSanitizer.
//
// Input: sep, n (int16, little-endian), outSize, recordSize (9 bits), mode,
// then the record text, a NUL byte, and the value text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "text/fields.h"

namespace {

using fuzzin::check;

// The fields of a text as the record rules define them: a field ends at a
// separator or at the last character; nothing after a final separator.
std::vector<std::string> modelFields(const std::string& text, char sep) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(sep, start);
        if (end == std::string::npos) {
            fields.push_back(text.substr(start));
            break;
        }
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

std::string modelSetField(const std::string& text, const std::string& value, int n, char sep,
                          std::size_t cap) {
    std::vector<std::size_t> seps;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == sep) seps.push_back(i);
    }
    std::string out;
    const std::size_t un = static_cast<std::size_t>(n);
    if (seps.size() > un) {
        out = (n == 0 ? std::string() : text.substr(0, seps[un - 1] + 1)) + value +
              text.substr(seps[un]);
    } else {
        out = (seps.empty() ? std::string() : text.substr(0, seps.back() + 1)) +
              std::string(un - seps.size(), sep) + value + sep;
    }
    if (out.size() > cap) out.resize(cap);
    return out;
}

void fuzzGetField(const std::string& record, int n, int outSize, char sep) {
    std::vector<char> rec(record.begin(), record.end());
    rec.push_back('\0');
    const std::string text(rec.data());  // up to the first NUL
    const std::vector<std::string> fields = modelFields(text, sep);

    std::vector<char> out(static_cast<std::size_t>(outSize > 0 ? outSize : 1), '\x7f');
    zmq::getField(rec.data(), n, out.data(), outSize, sep);
    if (outSize < 1 || n < 0 || static_cast<std::size_t>(n) >= fields.size()) {
        for (char c : out) check(c == '\x7f');
        return;
    }
    std::string want = fields[static_cast<std::size_t>(n)];
    if (want.size() > static_cast<std::size_t>(outSize) - 1) want.resize(outSize - 1);
    check(std::memcmp(out.data(), want.data(), want.size()) == 0);
    for (std::size_t i = want.size(); i < out.size(); ++i) check(out[i] == '\0');

    // The cursor gives the same fields in turn (bounded walk).
    if (n <= 512) {
        zmq::FieldCursor cursor(rec.data(), sep);
        std::vector<char> viaCursor(static_cast<std::size_t>(outSize));
        for (int i = 0; i <= n; ++i) check(cursor.next(viaCursor.data(), outSize));
        check(std::memcmp(viaCursor.data(), out.data(), out.size()) == 0);
    }
}

void fuzzSetField(const std::string& record, const std::string& value, int n, int recordSize,
                  char sep, std::uint8_t mode) {
    if (recordSize < 1) {
        char probe = 'p';
        zmq::setField(value.c_str(), static_cast<int>(value.size()), n, &probe, recordSize, sep);
        check(probe == 'p');
        return;
    }
    // The record buffer holds the input's bytes, not necessarily a NUL, and
    // a marked last byte that must survive.
    std::vector<char> buf(static_cast<std::size_t>(recordSize), '\0');
    std::memcpy(buf.data(), record.data(), std::min(record.size(), buf.size()));
    buf.back() = (mode & 1) ? '\x5a' : '\0';
    const std::size_t cap = buf.size() - 1;
    const std::string text(buf.data(), strnlen(buf.data(), cap));

    // The value: either exactly its bytes with no NUL and its exact length,
    // or NUL-terminated with a length that claims more.
    std::vector<char> val(value.begin(), value.end());
    int valueLen = static_cast<int>(val.size());
    if (mode & 2) {
        val.push_back('\0');
        valueLen += mode >> 2;
    }
    const std::string before(buf.begin(), buf.end());
    zmq::setField(val.empty() ? "" : val.data(), valueLen, n, buf.data(), recordSize, sep);
    check(buf.back() == before.back());
    if (n < 0) {
        check(std::string(buf.begin(), buf.end()) == before);
        return;
    }
    const std::string want = modelSetField(text, value, n, sep, cap);
    check(std::memcmp(buf.data(), want.data(), want.size()) == 0);
    for (std::size_t i = want.size(); i < cap; ++i) check(buf[i] == '\0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const char sep = static_cast<char>(data[0]);
    const int n = static_cast<std::int16_t>(data[1] | (data[2] << 8));
    const int outSize = data[3] == 0xFF ? 0 : 1 + data[3];
    const int recordSize = data[4] | ((data[5] & 1) << 8);
    const std::uint8_t mode = static_cast<std::uint8_t>(data[5] >> 1);
    const char* rest = reinterpret_cast<const char*>(data + 6);
    const std::size_t restLen = size - 6;
    const char* nul = static_cast<const char*>(std::memchr(rest, '\0', restLen));
    const std::string record(rest, nul ? static_cast<std::size_t>(nul - rest) : restLen);
    const std::string value = nul ? std::string(nul + 1, rest + restLen) : std::string();
    // The value stops at its own NUL, as a text does.
    const std::string valueText(value.c_str());

    fuzzGetField(record, n, outSize, sep);
    fuzzSetField(record, valueText, n, recordSize, sep, mode);
    return 0;
}
