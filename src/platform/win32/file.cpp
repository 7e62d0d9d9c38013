// Small files on Windows, through the C runtime's low-level I/O.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "platform/platform.h"

namespace plat {

int readFileStart(const char* name, void* buf, int cap) {
    if (name == nullptr || buf == nullptr || cap < 0) return -1;
    // Text mode, as fopen(name, "r"): the same bytes reach the caller.
    const int f = _open(name, _O_RDONLY | _O_TEXT);
    if (f < 0) return -1;
    const int r = cap > 0 ? _read(f, buf, static_cast<unsigned>(cap)) : 0;
    _close(f);
    return r < 0 ? -1 : r;
}

File fileCreate(const char* name) {
    if (name == nullptr) return kInvalidFile;
    const int f = _open(name, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, _S_IREAD | _S_IWRITE);
    return f < 0 ? kInvalidFile : static_cast<File>(f);
}

int fileWrite(File f, const void* data, int len) {
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        // Text mode: the count is of the caller's bytes, line feeds as one.
        const int r = _write(static_cast<int>(f), p, static_cast<unsigned>(len));
        if (r <= 0) return -1;
        p += r;
        len -= r;
    }
    return 0;
}

void fileClose(File f) {
    if (f != kInvalidFile) _close(static_cast<int>(f));
}

}  // namespace plat
