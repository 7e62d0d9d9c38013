#include "portal/center_code_file.h"

#include <cstring>

#include "platform/platform.h"
#include "portal/cust_no.h"

namespace zmq {

namespace {

// Usable customer numbers are at most 63 bytes, so the name always fits.
constexpr std::size_t kNameSize = 128;
// The most of a centre-code file that is read: the code and its line end fit.
constexpr std::size_t kReadMax = 256;

// The name is the number itself, checked here where it names the file.
bool fileName(const char* CustNo, char (&name)[kNameSize]) {
    const std::size_t n = usableCustNoLength(CustNo);
    if (n == 0) return false;
    std::memcpy(name, CustNo, n);
    name[n] = '\0';
    return true;
}

}  // namespace

bool readCenterCode(const char* CustNo, char* out, int size) {
    if (out == nullptr || size < 1) return false;
    char name[kNameSize];
    // One open, one read and one close: the file is read afresh on every
    // query (an edited file takes effect at once), and it holds a few bytes.
    // At most size-2 bytes, as fgets(out, size - 1) would take them.
    char text[kReadMax];
    const int want = size > 2 ? size - 2 : 0;
    const int cap = want < static_cast<int>(sizeof(text)) ? want : static_cast<int>(sizeof(text));
    const int n = fileName(CustNo, name) ? plat::readFileStart(name, text, cap) : -1;
    // A name that is no regular file (a directory, a FIFO, a device) or
    // cannot be read holds no code: reported like a missing file rather
    // than as an empty code.
    if (n < 0) {
        std::memset(out, 0, static_cast<std::size_t>(size));
        return false;
    }
    if (n == 0) return true;  // an empty file leaves `out` as the caller cleared it
    // The first line and its line feed, then a NUL, as fgets leaves them;
    // the code ends at its first NUL byte and loses its line end.
    const void* lf = std::memchr(text, '\n', static_cast<std::size_t>(n));
    const std::size_t lineLen =
        lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - text) + 1
                      : static_cast<std::size_t>(n);
    std::memcpy(out, text, lineLen);
    out[lineLen] = '\0';
    cutLineEnd(out);
    if (!isUsableCenterCode(out)) {
        std::memset(out, 0, static_cast<std::size_t>(size));
        return false;
    }
    return true;
}

void cutLineEnd(char* code) {
    std::size_t len = std::strlen(code);
    while (len > 0 && (code[len - 1] == '\n' || code[len - 1] == '\r')) code[--len] = '\0';
}

bool isUsableCenterCode(const char* code) {
    if (code == nullptr) return false;
    for (const char* p = code; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F || c == '|') return false;
    }
    return true;
}

bool writeCenterCode(const char* CustNo, const char* code) {
    if (code == nullptr) return false;
    char name[kNameSize];
    if (!fileName(CustNo, name)) return false;
    // A name that is no regular file (a FIFO, a device, a directory) is not
    // opened for writing: the code is not written, as for an unwritable one.
    const plat::File f = plat::fileCreate(name);
    if (f == plat::kInvalidFile) return false;
    // A code is a few bytes: one write call, as the log writes a line.
    const std::size_t len = std::strlen(code);
    bool ok = plat::fileWrite(f, code, static_cast<int>(len)) == 0;
    ok = plat::fileClose(f) && ok;
    return ok;
}

}  // namespace zmq
