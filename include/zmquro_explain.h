/* zmquro_explain: why a zmquro call failed, in words a terminal can show its
 * user, read from the library's run log.
 *
 * A terminal that starts zmquro with its run log on (QURO_InitInstance's
 * WriteLog non-zero: "zmqurolog.txt" in the working directory of the
 * start-up) gives this library the log's path and the code a call returned.
 * It reads the last QURO_GetSwitchList or QURO_RestoralContext of the
 * calling thread from the log and fills one fixed-layout record: the code
 * whose class names the cause (for QURO_ERR_CENTER_CODE the resolution's own
 * code, such as QURO_ERR_LOGIN_REFUSED), the portal or gateway where it
 * failed, the step, and a sentence. Every text is UTF-8, NUL-terminated
 * within its field, and holds no control character: what portals and
 * gateways wrote (GBK) is decoded, and anything a terminal would act on
 * instead of showing is written as \u{XXXX} or \xNN.
 *
 * Call it on the thread that made the call, after the call returned and
 * before the next start-up empties the log. It takes no lock of zmquro's and
 * may run while zmquro is started or after QURO_ExitInstance. It reads the
 * file only and keeps nothing between calls; any number of threads may call
 * it at once. */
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

/* The explanation of one call, 9452 bytes, no padding. */
typedef struct QuroExplanation {
    int32_t code;        /* the code the call returned, as given */
    int32_t cause;       /* the code that names the cause; code itself when the log names none */
    int32_t found;       /* 1: the log holds a call of this thread; 0: it does not (see sentence) */
    char call[32];       /* "QURO_GetSwitchList" or "QURO_RestoralContext"; "" when not found */
    char peer[160];      /* "gateway 127.0.0.1:47102", "portal [::1]:47001"; "" when none failed */
    char step[32];       /* the step that failed: "connection", "proxy", "key exchange",
                            "request", "lookup", "gateway list", "login",
                            "centre-code request", "centre-code file"; "" when none */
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
