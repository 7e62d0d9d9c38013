#include "portal/requests.h"

#include <cstdio>
#include <cstring>

#include "text/fields.h"

namespace zmq {

namespace {

// setField for a whole NUL-terminated value; the value cannot matter beyond
// the buffer's size, so it is never measured further than that.
void setText(const char* value, int n, char* buf, int size, char sep) {
    int len = value ? static_cast<int>(strnlen(value, static_cast<std::size_t>(size))) : 0;
    setField(value, len, n, buf, size, sep);
}

// A field's value as "%s" and "%d" format it into a cleared 64-byte buffer:
// at most 63 characters, the rest cut. Written here rather than by
// snprintf, whose four calls took about as many instructions as the eight
// setField calls together.
class FieldValue {
public:
    FieldValue& text(const char* p, std::size_t n) {
        if (n > kMax - len_) n = kMax - len_;
        std::memcpy(buf_ + len_, p, n);
        len_ += n;
        return *this;
    }
    FieldValue& number(std::int32_t v) {
        char digits[11];
        std::size_t n = sizeof(digits);
        // Unsigned arithmetic, so that INT32_MIN has its digits too.
        std::uint32_t u =
            v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
        do {
            digits[--n] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (v < 0) digits[--n] = '-';
        return text(digits + n, sizeof(digits) - n);
    }
    // Field n of the request in `buf` (size bytes) set to this value.
    void setAs(int n, char* buf, int size) const {
        setField(buf_, static_cast<int>(len_), n, buf, size, '|');
    }

private:
    static constexpr std::size_t kMax = 63;
    char buf_[kMax];
    std::size_t len_ = 0;
};

}  // namespace

void buildSwitchRequest(char* buf, int size, const Query& query, const char* centerCode,
                        const QuroAddr& portal, char ProducerID) {
    if (buf == nullptr || size < 1) return;
    std::memset(buf, 0, static_cast<std::size_t>(size));
    const std::size_t cap = static_cast<std::size_t>(size) - 1;
    std::memcpy(buf, "R|9000|", cap < 7 ? cap : 7);

    setText(query.CustNo, 2, buf, size, '|');
    // The portal entry's address need not be NUL-terminated within its 68
    // bytes; it is read no further.
    FieldValue()
        .text(portal.addr, strnlen(portal.addr, sizeof(portal.addr)))
        .text(":", 1)
        .number(portal.port)
        .setAs(3, buf, size);
    setText("0", 4, buf, size, '|');
    FieldValue().number(query.SwitchType).setAs(5, buf, size);
    setText(centerCode, 6, buf, size, '|');
    // A NUL producer is the empty text.
    FieldValue().text(&ProducerID, ProducerID != '\0' ? 1 : 0).setAs(7, buf, size);
    setText("", 8, buf, size, '|');
    FieldValue().number(query.IPType).setAs(9, buf, size);
}

void buildLoginRequest(char* buf, int size, const char* CustNo) {
    if (buf == nullptr || size < 1) return;
    std::memset(buf, 0, static_cast<std::size_t>(size));
    std::snprintf(buf, static_cast<std::size_t>(size),
                  "R|5001||5001||P_zmquro|%s||127.0.0.1|||2|||", CustNo ? CustNo : "");
}

void buildCenterCodeQuery(char* buf, int size, const char* CustNo) {
    if (buf == nullptr || size < 1) return;
    std::memset(buf, 0, static_cast<std::size_t>(size));
    std::snprintf(buf, static_cast<std::size_t>(size), "R|||5129||P_zmquro|%s||1||",
                  CustNo ? CustNo : "");
}

}  // namespace zmq
