#include "text/fields.h"

#include <cstring>
#include <new>

namespace zmq {

namespace {

// Appends into a work area of `cap` characters; what does not fit is
// dropped, which is exactly the cut the record buffer would make.
class BoundedText {
public:
    BoundedText(char* buf, std::size_t cap) : buf_(buf), cap_(cap) {}
    void put(const char* p, std::size_t n) {
        if (n > cap_ - len_) n = cap_ - len_;
        if (n == 0) return;  // p may be null then
        std::memcpy(buf_ + len_, p, n);
        len_ += n;
    }
    void repeat(char c, std::size_t n) {
        if (n > cap_ - len_) n = cap_ - len_;
        std::memset(buf_ + len_, c, n);
        len_ += n;
    }
    std::size_t size() const { return len_; }

private:
    char* buf_;
    std::size_t cap_;
    std::size_t len_ = 0;
};

}  // namespace

void getField(const char* record, int n, char* out, int outSize, char sep) {
    if (out == nullptr || record == nullptr || outSize < 1 || n < 0) return;
    TextCursor rest = TextCursor::of(record);
    for (int field = 0; field < n && !rest.empty(); ++field) rest.take(sep);
    if (rest.empty()) return;  // field n does not exist
    rest.take(sep).copyTo(out, static_cast<std::size_t>(outSize));
}

FieldCursor::FieldCursor(const char* record, char sep) : rest_(TextCursor::of(record)), sep_(sep) {}

bool FieldCursor::next(char* out, int outSize) {
    if (out == nullptr || outSize < 1) return false;
    if (rest_.empty()) {
        std::memset(out, 0, static_cast<std::size_t>(outSize));
        return false;
    }
    rest_.take(sep_).copyTo(out, static_cast<std::size_t>(outSize));
    return true;
}

bool FieldCursor::skip() {
    if (rest_.empty()) return false;
    rest_.take(sep_);
    return true;
}

void setField(const char* value, int valueLen, int n, char* record, int recordSize, char sep) {
    if (record == nullptr || recordSize < 1 || n < 0) return;
    const std::size_t cap = static_cast<std::size_t>(recordSize) - 1;
    const std::size_t m =
        (value != nullptr && valueLen > 0) ? strnlen(value, static_cast<std::size_t>(valueLen)) : 0;
    // Bytes after the text are not part of the record, whatever they hold;
    // without a NUL the record ends before the buffer's last byte.
    const std::size_t textLen = strnlen(record, cap);

    std::size_t count = 0;  // separators seen
    std::size_t before = 0, at = 0, last = 0;
    bool found = false;
    for (std::size_t i = 0; i < textLen && !found; ++i) {
        if (record[i] != sep) continue;
        if (count + 1 == static_cast<std::size_t>(n)) before = i;
        if (count == static_cast<std::size_t>(n)) {
            at = i;
            found = true;
        }
        last = i;
        ++count;
    }

    // The value may point into the record, so the new text is built apart
    // and copied back at the end: on the stack for records of the size this
    // library builds (requests hold 256 bytes), on the heap beyond that.
    char local[1024];
    char* work = cap + 1 <= sizeof(local) ? local : new (std::nothrow) char[cap + 1];
    if (work == nullptr) return;
    BoundedText text(work, cap);
    if (found) {
        // Field n is replaced: keep everything up to the separator before it
        // and everything from the separator that ends it.
        text.put(record, n == 0 ? 0 : before + 1);
        text.put(value, m);
        text.put(record + at, textLen - at);
    } else {
        // Fewer fields than n+1: pad with empty fields, then the value as
        // field n, closed by a separator. A partial last field is dropped.
        text.put(record, count == 0 ? 0 : last + 1);
        text.repeat(sep, static_cast<std::size_t>(n) - count);
        text.put(value, m);
        text.repeat(sep, 1);
    }
    std::memcpy(record, work, text.size());
    std::memset(record + text.size(), 0, cap - text.size());
    if (work != local) delete[] work;
}

}  // namespace zmq
