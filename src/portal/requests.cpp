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

// "%d" of `v` at `out` (room for 11 characters); returns the new end.
char* putInt(char* out, std::int32_t v) {
    char digits[10];
    int n = 0;
    // Unsigned arithmetic, so that INT32_MIN has its digits too.
    std::uint32_t u = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) *out++ = '-';
    while (n > 0) *out++ = digits[--n];
    return out;
}

bool holds(const char* text, std::size_t len, char c) {
    return std::memchr(text, c, len) != nullptr;
}

// buildSwitchRequest's text written straight out, for the usual values: no
// "|" in any of them (so that each lands as the field it is meant for) and
// everything within its buffer (so that nothing is cut). Then the field
// by field build below gives the same bytes; false when it must run.
bool writeSwitchRequest(char* buf, int size, const Query& query, const char* centerCode,
                        const QuroAddr& portal, char producer) {
    const char* CustNo = query.CustNo;
    constexpr std::size_t kPartMax = 63;  // what the 64-byte part holds
    const std::size_t cap = static_cast<std::size_t>(size) - 1;
    const std::size_t custLen = CustNo != nullptr ? strnlen(CustNo, cap + 1) : 0;
    const std::size_t codeLen = centerCode != nullptr ? strnlen(centerCode, cap + 1) : 0;
    const std::size_t addrLen = strnlen(portal.addr, sizeof(portal.addr));
    if (holds(CustNo != nullptr ? CustNo : "", custLen, '|') ||
        holds(centerCode != nullptr ? centerCode : "", codeLen, '|') ||
        holds(portal.addr, addrLen, '|') || producer == '|' || addrLen + 12 > kPartMax) {
        return false;
    }
    // Fixed texts 17 bytes, three numbers of 11 at most, one producer.
    if (custLen + addrLen + codeLen + 17 + 33 + 1 > cap) return false;
    std::memset(buf, 0, static_cast<std::size_t>(size));
    char* p = buf;
    std::memcpy(p, "R|9000|", 7);
    p += 7;
    if (custLen > 0) std::memcpy(p, CustNo, custLen);
    p += custLen;
    *p++ = '|';
    std::memcpy(p, portal.addr, addrLen);
    p += addrLen;
    *p++ = ':';
    p = putInt(p, portal.port);
    std::memcpy(p, "|0|", 3);
    p = putInt(p + 3, query.SwitchType);
    *p++ = '|';
    if (codeLen > 0) std::memcpy(p, centerCode, codeLen);
    p += codeLen;
    *p++ = '|';
    if (producer != '\0') *p++ = producer;
    *p++ = '|';
    *p++ = '|';
    p = putInt(p, query.IPType);
    *p = '|';
    return true;
}

}  // namespace

void buildSwitchRequest(char* buf, int size, const Query& query, const char* centerCode,
                        const QuroAddr& portal, char ProducerID) {
    if (buf == nullptr || size < 1) return;
    if (writeSwitchRequest(buf, size, query, centerCode, portal, ProducerID)) {
        return;
    }
    std::memset(buf, 0, static_cast<std::size_t>(size));
    std::snprintf(buf, static_cast<std::size_t>(size), "%s", "R|9000|");
    char part[64];

    setText(query.CustNo, 2, buf, size, '|');

    // The portal entry's address need not be NUL-terminated within its 68
    // bytes; it is read no further.
    std::memset(part, 0, sizeof(part));
    std::snprintf(part, sizeof(part), "%.*s:%d",
                  static_cast<int>(strnlen(portal.addr, sizeof(portal.addr))), portal.addr,
                  static_cast<int>(portal.port));
    setText(part, 3, buf, size, '|');

    setText("0", 4, buf, size, '|');

    std::memset(part, 0, sizeof(part));
    std::snprintf(part, sizeof(part), "%d", static_cast<int>(query.SwitchType));
    setText(part, 5, buf, size, '|');

    setText(centerCode, 6, buf, size, '|');

    std::memset(part, 0, sizeof(part));
    part[0] = ProducerID;
    setText(part, 7, buf, size, '|');

    setText("", 8, buf, size, '|');

    std::memset(part, 0, sizeof(part));
    std::snprintf(part, sizeof(part), "%d", static_cast<int>(query.IPType));
    setText(part, 9, buf, size, '|');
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
