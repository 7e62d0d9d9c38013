// What quro-query writes to the terminal: its own texts and the
// explanation's (UTF-8), shaped for the terminal's encoding.
#pragma once

#include <string>

namespace quroquery {

// A UTF-8 text for a terminal of the given encoding: as it is on a UTF-8
// terminal, otherwise every character above U+007E as "\u{XXXX}", so that
// only printable ASCII reaches it; on both, what a terminal acts on but the
// line feed is escaped (explain/peer_text.h).
std::string terminalText(const std::string& utf8, bool utf8Terminal);

// Whether the terminal (the locale's character set on POSIX; the console,
// which quro-query switches to UTF-8, on Windows) shows UTF-8
// (posix/ and win32/ terminal_encoding.cpp).
bool terminalIsUtf8();

}  // namespace quroquery
