// Small files on Windows: opened with CreateFileA, which never waits for a
// peer, kept only when the handle is a file on a disk, and then read and
// written through the C runtime's low-level I/O for its text mode.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include "platform/platform.h"

namespace plat {

namespace {

// A descriptor of the C runtime for `name`, opened with `access` and
// `disposition`, or -1. A name that reaches anything but a file on a disk
// (a pipe, a console, a device, through a link or not) is closed again
// untouched: nobody's centre code or log, and a read of it could wait for
// ever. A directory does not open at all without backup semantics. Sharing
// as the C runtime's _open shares: others may read and write meanwhile.
int openRegular(const char* name, DWORD access, DWORD disposition, int textFlags) {
    HANDLE h = CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return -1;
    }
    // Emptied only once it is known to be a file ("w" of fopen).
    if (disposition == OPEN_ALWAYS && !SetEndOfFile(h)) {
        CloseHandle(h);
        return -1;
    }
    const int f = _open_osfhandle(reinterpret_cast<intptr_t>(h), textFlags);
    if (f < 0) CloseHandle(h);
    return f;
}

}  // namespace

int readFileStart(const char* name, void* buf, int cap) {
    if (name == nullptr || buf == nullptr || cap < 0) return -1;
    // Text mode, as fopen(name, "r"): the same bytes reach the caller.
    const int f = openRegular(name, GENERIC_READ, OPEN_EXISTING, _O_RDONLY | _O_TEXT);
    if (f < 0) return -1;
    const int r = cap > 0 ? _read(f, buf, static_cast<unsigned>(cap)) : 0;
    _close(f);
    return r < 0 ? -1 : r;
}

File fileCreate(const char* name) {
    if (name == nullptr) return kInvalidFile;
    // OPEN_ALWAYS leaves the file's position at 0, where SetEndOfFile cuts.
    const int f = openRegular(name, GENERIC_WRITE, OPEN_ALWAYS, _O_TEXT);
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

bool fileClose(File f) {
    if (f == kInvalidFile) return false;
    return _close(static_cast<int>(f)) == 0;
}

}  // namespace plat
