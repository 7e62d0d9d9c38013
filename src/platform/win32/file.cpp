// Small files on Windows, through the C runtime's low-level I/O.
#include <fcntl.h>
#include <io.h>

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

}  // namespace plat
