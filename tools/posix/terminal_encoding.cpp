// The terminal's encoding, from the locale.
#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "terminal_text.h"

namespace quroquery {

bool terminalIsUtf8() {
    std::setlocale(LC_CTYPE, "");
    const char* set = nl_langinfo(CODESET);
    return set != nullptr && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
}

}  // namespace quroquery
