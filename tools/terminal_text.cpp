// Texts for the terminal (see terminal_text.h).
#include "terminal_text.h"

#include "explain/peer_text.h"

namespace quroquery {

std::string terminalText(const std::string& utf8, bool utf8Terminal) {
    return quroexplain::escapedUtf8(utf8, /*lineFeeds=*/true, /*asciiOnly=*/!utf8Terminal);
}

}  // namespace quroquery
