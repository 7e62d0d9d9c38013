// The error list of zmquro.h, read by code and by text (see error_names.h).
#include "error_names.h"

#include <cstdio>
#include <cstring>

#include "zmquro.h"

namespace quroquery {

namespace {

struct ErrorRow {
    std::int32_t code;
    const char* name;
    const char* utf8;
    const char* gbk;
};

// Each entry of QURO_ERROR_LIST becomes one row; #name turns the identifier into its text, so
// names cannot drift from the list.
constexpr ErrorRow kErrors[] = {
#define QQ_ROW(code, name, utf8, gbk) {code, #name, utf8, gbk},
    QURO_ERROR_LIST(QQ_ROW)
#undef QQ_ROW
};

const ErrorRow* rowOf(std::int32_t code) {
    for (const ErrorRow& r : kErrors) {
        if (r.code == code) return &r;
    }
    return nullptr;
}

}  // namespace

std::string hexCode(std::int32_t code) {
    char buf[16];
    // At least four digits: 255 gives 0x00FF, while -1 needs eight and gives 0xFFFFFFFF.
    std::snprintf(buf, sizeof(buf), "0x%04X", static_cast<unsigned>(code));
    return buf;
}

const char* errorName(std::int32_t code) {
    const ErrorRow* r = rowOf(code);
    // An unknown code gives an empty string here, but null from utf8Text.
    return r != nullptr ? r->name : "";
}

const char* utf8Text(std::int32_t code) {
    const ErrorRow* r = rowOf(code);
    return r != nullptr ? r->utf8 : nullptr;
}

const char* utf8OfGbk(const char* gbk) {
    if (gbk == nullptr || gbk[0] == '\0') return nullptr;
    for (const ErrorRow& r : kErrors) {
        // Exact byte comparison; if rows share a text, the first wins.
        if (std::strcmp(r.gbk, gbk) == 0) return r.utf8;
    }
    return nullptr;
}

}  // namespace quroquery
