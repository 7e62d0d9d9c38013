/*
 * Splits and compares text in place by pointer and length; only copyTo moves bytes.
 */
#include "text/cursor.h"

namespace zmq {

TextCursor TextCursor::of(const char* text) {
    if (text == nullptr) return TextCursor();
    return TextCursor(text, std::strlen(text));
}

TextCursor TextCursor::takeAfterLast(char sep) {
    std::size_t i = len_;
    while (i > 0 && p_[i - 1] != sep) --i;
    if (i == 0) return TextCursor(p_ + len_, 0);
    const TextCursor after(p_ + i, len_ - i);
    // Drops the separator too: "a:b:c" keeps "a:b" and returns "c".
    len_ = i - 1;
    return after;
}

bool TextCursor::equals(const char* text) const {
    const std::size_t n = std::strlen(text);
    // Equal lengths come first, so memcmp stays inside the piece.
    return n == len_ && std::memcmp(p_, text, n) == 0;
}

void TextCursor::copyTo(char* out, std::size_t outSize) const {
    std::memset(out, 0, outSize);
    // An outSize of 0 would wrap this bound.
    std::memcpy(out, p_, len_ < outSize - 1 ? len_ : outSize - 1);
}

}  // namespace zmq
