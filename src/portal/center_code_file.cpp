#include "portal/center_code_file.h"

#include <cstdio>
#include <cstring>

#include "portal/cust_no.h"

namespace zmq {

namespace {

// Usable customer numbers are at most 63 bytes, so the name always fits.
constexpr std::size_t kNameSize = 128;
// Stream buffer of a centre-code file: the code and its line end fit.
constexpr std::size_t kStreamBufSize = 256;

bool fileName(const char* CustNo, char (&name)[kNameSize]) {
    std::memset(name, 0, sizeof(name));
    if (!isUsableCustNo(CustNo)) return false;
    std::snprintf(name, sizeof(name), "%s", CustNo);
    return true;
}

}  // namespace

bool readCenterCode(const char* CustNo, char* out, int size) {
    if (out == nullptr || size < 1) return false;
    char name[kNameSize];
    // The stream's buffer is ours (a code is a few bytes), so reading the
    // file costs no heap buffer of the C library's; it outlives the stream.
    char streamBuf[kStreamBufSize];
    std::FILE* f = fileName(CustNo, name) ? std::fopen(name, "r") : nullptr;
    if (f == nullptr) {
        std::memset(out, 0, static_cast<std::size_t>(size));
        return false;
    }
    std::setvbuf(f, streamBuf, _IOFBF, sizeof(streamBuf));
    // fgets reads at most count-1 characters, so size-2 here: the code never
    // fills the caller's buffer to its last two bytes. It stops after the
    // first line feed, or at the end of the file.
    if (size > 2) {
        if (std::fgets(out, size - 1, f) != nullptr) {
            std::size_t len = strnlen(out, static_cast<std::size_t>(size) - 2);
            while (len > 0 && (out[len - 1] == '\n' || out[len - 1] == '\r')) out[--len] = '\0';
        }
    }
    // A name that opens but cannot be read (a directory on POSIX) holds no
    // code: report it like a missing file rather than as an empty code.
    const bool readable = std::ferror(f) == 0;
    std::fclose(f);
    if (!readable) std::memset(out, 0, static_cast<std::size_t>(size));
    return readable;
}

bool writeCenterCode(const char* CustNo, const char* code) {
    if (code == nullptr) return false;
    char name[kNameSize];
    if (!fileName(CustNo, name)) return false;
    char streamBuf[kStreamBufSize];  // as in readCenterCode
    std::FILE* f = std::fopen(name, "w");
    if (f == nullptr) return false;
    std::setvbuf(f, streamBuf, _IOFBF, sizeof(streamBuf));
    bool ok = std::fputs(code, f) >= 0;
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

}  // namespace zmq
