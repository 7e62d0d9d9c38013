#include "api/error_table.h"

#include <cstring>

#include "zmquro.h"

namespace zmq {

namespace {

struct Row {
    std::int32_t code;
    const char* name;
    const char* utf8;
    const char* gbk;
};

constexpr Row kRows[] = {
#define ZMQ_ROW(code, name, utf8, gbk) {code, #name, utf8, gbk},
    QURO_ERROR_LIST(ZMQ_ROW)
#undef ZMQ_ROW
};

const Row* find(std::int32_t code) {
    // The scan returns the first match; returned texts are literals or constants, so callers need
    // not free them.
    for (const Row& r : kRows) {
        if (r.code == code) return &r;
    }
    return nullptr;
}

}  // namespace

const char* errorTextGbk(std::int32_t code) {
    const Row* r = find(code);
    return r ? r->gbk : nullptr;
}

const char* errorName(std::int32_t code) {
    const Row* r = find(code);
    return r ? r->name : "";
}

const char* errorTextUtf8OfGbk(const char* gbk) {
    if (gbk == nullptr || gbk[0] == '\0') return nullptr;
    for (const Row& r : kRows) {
        if (std::strcmp(r.gbk, gbk) == 0) return r.utf8;
    }
    return nullptr;
}

}  // namespace zmq
