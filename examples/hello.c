/* hello: the smallest program that uses zmquro.
 *
 * Starts the library on one portal named on the command line, asks it for
 * the gateways of one customer and prints them, best first.
 *
 *   hello PORTAL-ADDRESS PORT CUSTOMER       e.g.  hello 127.0.0.1 47001 801
 *
 * Start a portal first: `build/linux/bin/quro-lab --config lab/default.json`
 * (see docs/lab.md; `scripts/demo` stops its lab when it ends), whose first
 * portal is 127.0.0.1:47001 and whose customers are 801 to 807, one for each
 * outcome: 801 and 802 get gateways, the others an error code. The library
 * writes the customer's centre-code file (named by the customer number) into
 * the working directory, which must be writable. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zmquro.h>

/* The UTF-8 text of a code, from the library's one list of errors.
 * QURO_GetErrorDescribe gives the same texts in GBK (code page 936), for a
 * user interface that shows GBK, such as a Chinese Windows. */
static const char* errorName(int32_t code, const char** text) {
#define HELLO_ERROR_CASE(value, name, utf8, gbk) \
    case value:                                  \
        *text = utf8;                            \
        return #name;
    switch (code) {
        QURO_ERROR_LIST(HELLO_ERROR_CASE)
        default:
            *text = "";
            return "unknown code";
    }
#undef HELLO_ERROR_CASE
}

int main(int argc, char** argv) {
    ProxyInfo proxy; /* all zero: direct connections, no proxy */
    PortalAddrs portals;
    SwitchList gateways;
    const char* text;
    const char* name;
    int32_t rc;
    int i;

    if (argc != 4) {
        fprintf(stderr, "usage: hello PORTAL-ADDRESS PORT CUSTOMER\n");
        return 2;
    }
    memset(&proxy, 0, sizeof proxy);
    memset(&portals, 0, sizeof portals);
    portals.number = 1;
    strncpy(portals.entry[0].addr, argv[1], sizeof portals.entry[0].addr - 1);
    portals.entry[0].port = atoi(argv[2]);

    /* No producer identifier (field 7 of the portal request stays empty),
     * no run log. */
    rc = QURO_InitInstance(&proxy, &portals, 0, 0);
    if (rc == QURO_OK) {
        memset(&gateways, 0, sizeof gateways);
        /* Gateway type 2 (the kind of gateway the terminal wants; the
         * portal defines the types), a time-out of 3000 ms per connection,
         * Reserved 0, IPv4 gateways (IPType 0), and QryType 0: the centre
         * code from its file when there is one (1 resolves it afresh). */
        rc = QURO_GetSwitchList(argv[3], 2, &gateways, 3000, 0, 0, 0);
        for (i = 0; rc == QURO_OK && i < gateways.number; ++i) {
            printf("%s:%d\n", gateways.entry[i].addr, (int)gateways.entry[i].port);
        }
        QURO_ExitInstance();
    }
    if (rc != QURO_OK) {
        /* 0x100F on a customer's first query usually means that no portal
         * or gateway could be reached: see docs/operating.md. */
        name = errorName(rc, &text);
        fprintf(stderr, "hello: error 0x%04X %s (%s)\n", (unsigned)rc, name, text);
        return 1;
    }
    return 0;
}
