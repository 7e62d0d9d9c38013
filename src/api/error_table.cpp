/*
 * Expands the shared error list into a constant table and finds a code's text in either encoding.
 */
#include "api/error_table.h"

#include "zmquro.h"

namespace zmq {

namespace {

struct Row {
    std::int32_t code;
    const char* utf8;
    const char* gbk;
};

constexpr Row kRows[] = {
#define ZMQ_ROW(code, name, utf8, gbk) {code, utf8, gbk},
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

const char* errorTextUtf8(std::int32_t code) {
    const Row* r = find(code);
    return r ? r->utf8 : nullptr;
}

}  // namespace zmq
