// Texts that came from peers (answers, refusal texts, centre codes, the
// addresses a portal listed) and from the caller (the log's path), as the
// explanation shows them, and as quro-query writes them to a terminal. The
// run log keeps a peer's bytes as they came, GBK included, with control
// bytes written as "\xNN"; shown, they are decoded as GBK and anything a
// terminal would act on instead of showing is escaped, so no peer can move
// the cursor, erase lines or turn text around.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quroexplain {

// The UTF-8 form of a peer's GBK bytes. Escaped as "\xNN": a byte that
// starts no GBK character and the bytes of a pair the table does not hold.
// Escaped as "\u{XXXX}": C0 controls and DEL (should one reach here), the C1
// controls U+0080 to U+009F, the bidi controls U+202A to U+202E and U+2066
// to U+2069, and U+2028 and U+2029. Always valid UTF-8.
std::string shownText(std::string_view gbk);

// A path the caller gave, as shownText shows peer texts: decoded as GBK
// (the code page of a Chinese Windows terminal), unless the whole path is
// valid UTF-8 (a Linux system, or a Windows program whose code page is
// UTF-8), which is kept; escaped alike in both cases, the line feed
// included. Always valid UTF-8 without a control character.
std::string shownPath(std::string_view path);

// A UTF-8 text with every character a terminal acts on escaped as shownText
// escapes it, but the line feed (kept when `lineFeeds`, escaped otherwise);
// a byte that starts no valid UTF-8 sequence as "\xNN"; with `asciiOnly`
// also every character above U+007E as "\u{XXXX}", so that only printable
// ASCII and line feeds remain. Always valid UTF-8.
std::string escapedUtf8(std::string_view utf8, bool lineFeeds, bool asciiOnly = false);

// The one GBK character of two bytes, from the system's code-page table
// (posix/ and win32/ text_encoding.cpp); false for a pair it does not hold.
bool gbkPair(unsigned char lead, unsigned char trail, std::uint32_t* codePoint);

}  // namespace quroexplain
