/* zmquro_explain: why a zmquro call failed, in words a terminal can show its
 * user, read from the library's run log.
 *
 * A terminal that starts zmquro with its run log on (QURO_InitInstance's
 * WriteLog non-zero: "zmqurolog.txt" in the working directory of the
 * start-up) gives this library the log's path and the code a call returned.
 * It reads the last QURO_GetSwitchList or QURO_RestoralContext of the
 * calling thread from the log and fills one fixed-layout record: the class
 * of the cause, which a program can switch on (QURO_CAUSE_...), the code
 * that names the cause (for QURO_ERR_CENTER_CODE the resolution's own code,
 * such as QURO_ERR_LOGIN_REFUSED), the portal or gateway where it failed,
 * the step, and a sentence. QURO_ERR_NOT_STARTED and
 * QURO_ERR_INVALID_ARGUMENT, which a call returns before it writes to the
 * log, are told from the code alone (found 0, QURO_CAUSE_CALLER): the log
 * holds only older calls. Every text is UTF-8, NUL-terminated within its
 * field, and holds no control character (but the line feeds that end the
 * lines of `text`): what portals and gateways wrote (GBK) and the path the
 * caller gave are decoded, and anything a terminal would act on instead of
 * showing is written as \u{XXXX} or \xNN.
 *
 * Call it on the thread that made the call, after the call returned and
 * before the next start-up empties the log. It takes no lock of zmquro's and
 * may run while zmquro is started or after QURO_ExitInstance. It reads the
 * log only if it is a regular file, and at most its last 64 MiB; when there
 * is no log, it tries whether a file can be created in the log's directory
 * (a file it removes at once) to tell an unwritable working directory. It
 * keeps nothing of any call (on Linux it keeps one conversion descriptor
 * for GBK for the process); any number of threads may call it at once.
 * It needs less than 16 KiB of the calling thread's stack. */
#ifndef ZMQURO_EXPLAIN_H
#define ZMQURO_EXPLAIN_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(ZMQURO_EXPLAIN_BUILDING)
#define QURO_EXPLAIN_API __declspec(dllexport)
#else
#define QURO_EXPLAIN_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define QURO_EXPLAIN_API __attribute__((visibility("default")))
#else
#define QURO_EXPLAIN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The classes of cause, one list: value, constant, what it means. A value
 * keeps its meaning in every later release; new classes come as new rows. */
/* clang-format off */
#define QURO_CAUSE_LIST(X) \
    X(0, QURO_CAUSE_UNKNOWN, "the run log names no cause (or there is no log of the call to read)") \
    X(1, QURO_CAUSE_CALLER, "a fault of the calling program: a null record, an unusable customer number, a call before start-up") \
    X(2, QURO_CAUSE_SYSTEM, "the system gave no socket") \
    X(3, QURO_CAUSE_WORKDIR, "the working directory takes no file: neither the run log nor the centre-code files") \
    X(4, QURO_CAUSE_UNREACHABLE, "a portal or gateway could not be connected (refused, no answer in time, no route, no usable address)") \
    X(5, QURO_CAUSE_BROKE_OFF, "a portal or gateway closed the connection or did not answer in time after it was made") \
    X(6, QURO_CAUSE_MISMATCH, "an answer could not be decoded or was too long: the initial key or the encoding library differs, or the peer is no portal or gateway") \
    X(7, QURO_CAUSE_PORTAL_REFUSED, "the portal refused the gateway list or the centre-code lookup") \
    X(8, QURO_CAUSE_CENTRE_DISABLED, "the customer's trading centre is disabled") \
    X(9, QURO_CAUSE_NO_GATEWAYS, "the portal listed no usable gateway") \
    X(10, QURO_CAUSE_NO_LOOKUP_GATEWAY, "the portal listed no gateway to ask for the centre code") \
    X(11, QURO_CAUSE_LOGIN_REFUSED, "the gateway refused the customer's login") \
    X(12, QURO_CAUSE_NO_CENTRE_CODE, "the gateway gave no usable centre code for the customer") \
    X(13, QURO_CAUSE_PROXY_UNREACHABLE, "the proxy machine could not be connected") \
    X(14, QURO_CAUSE_PROXY_CREDENTIALS, "the proxy refused the user name or password, or the network asks for a sign-in before it") \
    X(15, QURO_CAUSE_PROXY_RULES, "the proxy's rules refused the portal or gateway") \
    X(16, QURO_CAUSE_PROXY_TARGET, "the proxy could not reach the portal or gateway") \
    X(17, QURO_CAUSE_PROXY_PROTOCOL, "the proxy's answer broke its protocol (is it a proxy of the configured type?)") \
    X(18, QURO_CAUSE_PROXY_SILENT, "the proxy closed the connection or did not answer in time") \
    X(19, QURO_CAUSE_PROXY_TYPE, "the proxy type is none the library knows, or cannot carry the address")
/* clang-format on */

/* clang-format off */
enum {
#define QURO_CAUSE_ENUM_ROW(value, name, words) name = value,
    QURO_CAUSE_LIST(QURO_CAUSE_ENUM_ROW)
#undef QURO_CAUSE_ENUM_ROW
    QURO_CAUSE_LIST_END
};
/* clang-format on */

/* The explanation of one call, 9456 bytes, no padding. Its layout is fixed
 * from the first release on. */
typedef struct QuroExplanation {
    int32_t code;        /* the code the call returned, as given */
    int32_t cause;       /* the code that names the cause; code itself when the log names none */
    int32_t found;       /* 1: the call was read from the log; 0: it was not (see sentence) */
    int32_t causeClass;  /* the class of the cause: a QURO_CAUSE_... value */
    char call[32];       /* "QURO_GetSwitchList" or "QURO_RestoralContext"; "" when not found */
    char peer[160];      /* "gateway 127.0.0.1:47102", "portal [::1]:47001"; "" when none failed */
    char step[32];       /* the step that failed: "connection", "proxy", "key exchange",
                            "request", "lookup", "gateway list", "login",
                            "centre-code request", "centre-code file", "working directory";
                            "" when none */
    char sentence[1024]; /* one sentence: where, which step, why, and the step's code */
    char text[8192];     /* every line of the explanation, each ended by a line feed */
} QuroExplanation;

/* Fills *pExplanation from the run log at pLogPath for the call that returned
 * Code on this thread. Returns 0 with the record filled (found 0 when there is
 * no log or no call of this thread in it, the sentence says which), or
 * QURO_ERR_INVALID_ARGUMENT (0x101A) for a null argument. A text longer than
 * its field is cut at a character's end. */
QURO_EXPLAIN_API int32_t QURO_ExplainLastCall(const char* pLogPath, int32_t Code,
                                              QuroExplanation* pExplanation);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZMQURO_EXPLAIN_H */
