// Texts that came from peers (answers, refusal texts, centre codes, the
// addresses a portal listed) as quro-query and the explanation library show
// them. The run log keeps a peer's bytes as they came, GBK included, with
// control bytes written as "\xNN"; shown, they are decoded as GBK and
// anything a terminal would act on instead of showing is escaped, so no
// peer can move the cursor, erase lines or turn text around.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quroquery {

// The UTF-8 form of a peer's GBK bytes. Escaped as "\xNN": a byte that
// starts no GBK character and the bytes of a pair the table does not hold.
// Escaped as "\u{XXXX}": C0 controls and DEL (should one reach here), the C1
// controls U+0080 to U+009F, the bidi controls U+202A to U+202E and U+2066
// to U+2069, and U+2028 and U+2029. Always valid UTF-8.
std::string shownText(std::string_view gbk);

// A UTF-8 text (shownText's, or the tool's own) for a terminal of the
// given encoding: as it is on a UTF-8 terminal, otherwise every character
// above U+007E as "\u{XXXX}", so that only printable ASCII reaches it.
std::string terminalText(const std::string& utf8, bool utf8Terminal);

// The one GBK character of two bytes, from the system's code-page table
// (posix/ and win32/ text_encoding.cpp); false for a pair it does not hold.
bool gbkPair(unsigned char lead, unsigned char trail, std::uint32_t* codePoint);

// Whether the terminal (the locale's character set on POSIX; the console,
// which quro-query switches to UTF-8, on Windows) shows UTF-8.
bool terminalIsUtf8();

}  // namespace quroquery
