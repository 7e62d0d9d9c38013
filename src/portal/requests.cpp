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

}  // namespace

void buildSwitchRequest(char* buf, int size, const char* CustNo, const char* centerCode,
                        std::int32_t SwitchType, const QuroAddr& portal, char ProducerID,
                        std::int32_t IPType) {
    if (buf == nullptr || size < 1) return;
    std::memset(buf, 0, static_cast<std::size_t>(size));
    std::snprintf(buf, static_cast<std::size_t>(size), "%s", "R|9000|");
    char part[64];

    setText(CustNo, 2, buf, size, '|');

    // The portal entry's address need not be NUL-terminated within its 68
    // bytes; it is read no further.
    std::memset(part, 0, sizeof(part));
    std::snprintf(part, sizeof(part), "%.*s:%d",
                  static_cast<int>(strnlen(portal.addr, sizeof(portal.addr))), portal.addr,
                  static_cast<int>(portal.port));
    setText(part, 3, buf, size, '|');

    setText("0", 4, buf, size, '|');

    std::memset(part, 0, sizeof(part));
    std::snprintf(part, sizeof(part), "%d", static_cast<int>(SwitchType));
    setText(part, 5, buf, size, '|');

    setText(centerCode, 6, buf, size, '|');

    std::memset(part, 0, sizeof(part));
    part[0] = ProducerID;
    setText(part, 7, buf, size, '|');

    setText("", 8, buf, size, '|');

    std::memset(part, 0, sizeof(part));
    std::snprintf(part, sizeof(part), "%d", static_cast<int>(IPType));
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
