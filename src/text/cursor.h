// The one reader of "|" records and of the "," ":" "#" pieces inside their
// fields (text/fields.h describes the form): a bounded cursor over bytes
// that a peer wrote, its position and the length that remains.
//
// Its priority is safety first, then clarity, then speed: a read never
// passes the remaining length and never needs a NUL at its end, whatever
// the peer sent; every read the parsers make is one of the few below, so a
// cutting or splitting rule is written once; and a separator is found by
// one memchr over what remains, a piece neither copied nor cleared.
#pragma once

#include <cstddef>
#include <cstring>

namespace zmq {

// A piece of text read where it lies: size() bytes from data(), not
// necessarily followed by a NUL. A read moves the start on, never past the
// end; a piece taken out is a cursor of its own over the same bytes. The
// text must outlive every cursor over it.
class TextCursor {
public:
    TextCursor() = default;
    TextCursor(const char* p, std::size_t len) : p_(p), len_(len) {}
    // A NUL-terminated text up to its NUL; null reads as the empty text.
    static TextCursor of(const char* text);

    const char* data() const { return p_; }
    std::size_t size() const { return len_; }
    // Nothing is left: a record or list has no further field or token.
    bool empty() const { return len_ == 0; }

    // The next field: the bytes up to the next `sep` (which it excludes), or
    // all that remain when none comes; the cursor moves past them and the
    // separator. A field exists while anything remains, so an empty text
    // has none and a final separator opens no further one. Once nothing
    // remains, every take gives the empty piece.
    TextCursor take(char sep) {
        const void* hit = std::memchr(p_, sep, len_);
        const std::size_t n =
            hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - p_) : len_;
        const TextCursor field(p_, n);
        const std::size_t used = hit != nullptr ? n + 1 : n;
        p_ += used;
        len_ -= used;
        return field;
    }

    // What follows the last `sep`; the cursor keeps what comes before it.
    // Without a `sep` the cursor keeps everything and the empty piece at its
    // end comes back.
    TextCursor takeAfterLast(char sep);

    // The first `maxLen` bytes, all of them when there are fewer: what a
    // buffer of maxLen+1 bytes holds of the piece.
    TextCursor first(std::size_t maxLen) const {
        return TextCursor(p_, len_ < maxLen ? len_ : maxLen);
    }

    // The piece is exactly `text` (NUL-terminated), no more, no less.
    bool equals(const char* text) const;

    // Clears all outSize bytes of `out` and copies the piece into it, at
    // most outSize-1 bytes, so that a NUL always follows. outSize >= 1.
    void copyTo(char* out, std::size_t outSize) const;

private:
    const char* p_ = "";  // never null: memchr and memcpy are given it
    std::size_t len_ = 0;
};

}  // namespace zmq
