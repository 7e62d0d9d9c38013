/* The public headers as an old terminal toolchain reads them: this file is
 * compiled as C89 and, through public_headers.cpp, as C++98, both with
 * -pedantic-errors (tests/CMakeLists.txt), so that any later C or C++
 * construct in them fails the build. Nothing here runs. */
#include <stddef.h>
#include <zmquro.h>
#include <zmquro_explain.h>

/* A negative array size where a record's layout or a macro is not what
 * the headers promise. */
typedef char proxy_info_is_268_bytes[sizeof(ProxyInfo) == 268 ? 1 : -1];
typedef char portal_addrs_is_1156_bytes[sizeof(PortalAddrs) == 1156 ? 1 : -1];
typedef char switch_list_is_1156_bytes[sizeof(SwitchList) == 1156 ? 1 : -1];
typedef char version_is_numeric
    [ZMQURO_VERSION_MAJOR >= 1 && ZMQURO_VERSION_MINOR >= 0 && ZMQURO_VERSION_PATCH >= 0 ? 1 : -1];

typedef char explanation_is_9456_bytes[sizeof(QuroExplanation) == 9456 ? 1 : -1];
typedef char explanation_class_at_12[offsetof(QuroExplanation, causeClass) == 12 ? 1 : -1];
typedef char explanation_text_at_1264[offsetof(QuroExplanation, text) == 1264 ? 1 : -1];

static const char* const public_headers_version = ZMQURO_VERSION_STRING;

/* The error list with its UTF-8 and GBK texts, as a caller may expand it. */
#define PUBLIC_HEADERS_ROW(code, name, utf8, gbk) {code, utf8, gbk},
static const struct {
    int32_t code;
    const char* utf8;
    const char* gbk;
} public_headers_errors[] = {QURO_ERROR_LIST(PUBLIC_HEADERS_ROW){QURO_ERROR_LIST_END, 0, 0}};
#undef PUBLIC_HEADERS_ROW

/* The classes of cause, as a caller may expand them. */
#define PUBLIC_HEADERS_CAUSE(value, name, words) {value, words},
static const struct {
    int32_t value;
    const char* words;
} public_headers_causes[] = {QURO_CAUSE_LIST(PUBLIC_HEADERS_CAUSE){QURO_CAUSE_LIST_END, 0}};
#undef PUBLIC_HEADERS_CAUSE

int public_headers_use(void);
int public_headers_use(void) {
    ProxyInfo proxy;
    SwitchList list;
    int32_t (*query)(const char*, int32_t, SwitchList*, int32_t, char, int32_t, int32_t) =
        QURO_GetSwitchList;
    proxy.type = QURO_PROXY_NONE;
    list.number = 0;
    return query != 0 && public_headers_version[0] != 0 && proxy.type == 0 && list.number == 0 &&
           public_headers_errors[0].code == QURO_OK &&
           public_headers_causes[0].value == QURO_CAUSE_UNKNOWN;
}
