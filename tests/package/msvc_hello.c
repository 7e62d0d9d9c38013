/* msvc_hello: a consumer built the way a terminal built with Microsoft's
 * tools is, from what the SDK zip holds: compiled by clang-cl for the MSVC
 * target against include/zmquro.h and linked by lld-link against
 * lib/zmquro.lib. This machine has no Windows SDK and no Microsoft C runtime,
 * so the program uses neither: it reads its command line and prints through
 * kernel32 alone, declared below, with an import library made from
 * kernel32.def.
 *
 *   msvc_hello PORTAL-ADDRESS PORT CUSTOMER
 *
 * Prints the gateways as "ADDRESS:PORT" lines, best first, and exits 0; on
 * an error code prints "msvc_hello: error 0xNNNN" and exits 1; 2 for usage.
 *
 * Compiled with MSVC_HELLO_EXPLAIN defined, it is a consumer of the
 * explanation library too (include/zmquro_explain.h, lib/zmquro_explain.lib):
 * the run log is on ("zmqurolog.txt" in the working directory), and after
 * the error line it prints "msvc_hello: caused by 0xNNNN", "msvc_hello:
 * where: PEER; step: STEP" and "msvc_hello: SENTENCE". */
#include <zmquro.h>
#ifdef MSVC_HELLO_EXPLAIN
#include <zmquro_explain.h>
#define MSVC_HELLO_WRITE_LOG 1
#else
#define MSVC_HELLO_WRITE_LOG 0
#endif

typedef void* HANDLE;
#define STD_OUTPUT_HANDLE ((unsigned long)-11)
#define STD_ERROR_HANDLE ((unsigned long)-12)
__declspec(dllimport) HANDLE __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) char* __stdcall GetCommandLineA(void);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

/* Static, so zero-filled without a call to memset, which nothing provides. */
static ProxyInfo proxy;
static PortalAddrs portals;
static SwitchList gateways;
#ifdef MSVC_HELLO_EXPLAIN
/* 9452 bytes: static, since a frame that large would need the C runtime's
 * stack probe. */
static QuroExplanation why;
#endif

static void put(HANDLE out, const char* text) {
    unsigned long n = 0, written;
    while (text[n] != '\0') ++n;
    WriteFile(out, text, n, &written, 0);
}

static void putNumber(HANDLE out, unsigned int value, unsigned int base, int digits) {
    char text[16];
    int i = (int)sizeof text - 1;
    text[i] = '\0';
    do {
        text[--i] = "0123456789ABCDEF"[value % base];
        value /= base;
        --digits;
    } while (value != 0 || digits > 0);
    put(out, text + i);
}

/* The next blank-separated word of *cursor into word (size bytes, cut to
 * fit); returns 0 at the end of the line. Quotes are not needed here. */
static int nextWord(const char** cursor, char* word, int size) {
    const char* p = *cursor;
    int n = 0;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') return 0;
    while (*p != '\0' && *p != ' ' && *p != '\t') {
        if (n < size - 1) word[n++] = *p;
        ++p;
    }
    word[n] = '\0';
    *cursor = p;
    return 1;
}

void __cdecl mainCRTStartup(void) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    const char* line = GetCommandLineA();
    char program[260], port[16], customer[64];
    int32_t rc;
    int i, value = 0;

    if (!nextWord(&line, program, sizeof program) ||
        !nextWord(&line, portals.entry[0].addr, sizeof portals.entry[0].addr) ||
        !nextWord(&line, port, sizeof port) || !nextWord(&line, customer, sizeof customer)) {
        put(err, "usage: msvc_hello PORTAL-ADDRESS PORT CUSTOMER\n");
        ExitProcess(2);
    }
    for (i = 0; port[i] >= '0' && port[i] <= '9'; ++i) value = value * 10 + (port[i] - '0');
    portals.number = 1;
    portals.entry[0].port = value;

    rc = QURO_InitInstance(&proxy, &portals, 0, MSVC_HELLO_WRITE_LOG);
    if (rc == QURO_OK) {
        rc = QURO_GetSwitchList(customer, 2, &gateways, 3000, 0, 0, 0);
        for (i = 0; rc == QURO_OK && i < gateways.number; ++i) {
            put(out, gateways.entry[i].addr);
            put(out, ":");
            putNumber(out, (unsigned int)gateways.entry[i].port, 10, 1);
            put(out, "\n");
        }
        QURO_ExitInstance();
    }
    if (rc != QURO_OK) {
        put(err, "msvc_hello: error 0x");
        putNumber(err, (unsigned int)rc, 16, 4);
        put(err, "\n");
#ifdef MSVC_HELLO_EXPLAIN
        QURO_ExplainLastCall("zmqurolog.txt", rc, &why);
        put(err, "msvc_hello: caused by 0x");
        putNumber(err, (unsigned int)why.cause, 16, 4);
        put(err, "\nmsvc_hello: where: ");
        put(err, why.peer);
        put(err, "; step: ");
        put(err, why.step);
        put(err, "\nmsvc_hello: ");
        put(err, why.sentence);
        put(err, "\n");
#endif
        ExitProcess(1);
    }
    ExitProcess(0);
}
