/* hello: the smallest program that uses zmquro.
 *
 * Starts the library on one portal named on the command line, asks it for
 * the gateways of one customer and prints them, best first.
 *
 *   hello PORTAL-ADDRESS PORT CUSTOMER       e.g.  hello 127.0.0.1 47001 801
 *
 * The library writes the customer's centre-code file (named by the customer
 * number) into the working directory. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zmquro.h>

int main(int argc, char** argv) {
    ProxyInfo proxy;      /* all zero: direct connections, no proxy */
    PortalAddrs portals;
    SwitchList gateways;
    char text[64];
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

    /* No producer identifier, no run log. */
    rc = QURO_InitInstance(&proxy, &portals, 0, 0);
    if (rc == QURO_OK) {
        memset(&gateways, 0, sizeof gateways);
        /* Gateway type 2, a time-out of 3000 ms, IPv4 gateways, and the
         * centre code from its file when there is one. */
        rc = QURO_GetSwitchList(argv[3], 2, &gateways, 3000, 0, 0, 0);
        for (i = 0; rc == QURO_OK && i < gateways.number; ++i) {
            printf("%s:%d\n", gateways.entry[i].addr, (int)gateways.entry[i].port);
        }
        QURO_ExitInstance();
    }
    if (rc != QURO_OK) {
        /* The text is GBK (code page 936): shown as it is on a Chinese
         * Windows console, as bytes elsewhere. */
        QURO_GetErrorDescribe(rc, text, (int32_t)sizeof text);
        fprintf(stderr, "hello: error 0x%04X (%s)\n", (unsigned)rc, text);
        return 1;
    }
    return 0;
}
