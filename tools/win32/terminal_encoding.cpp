// The console shows UTF-8: quro-query switches it to code page 65001; a
// pipe or file takes the bytes as they are.
#include "terminal_text.h"

namespace quroquery {

bool terminalIsUtf8() { return true; }

}  // namespace quroquery
