/* explain: a failed query told as a terminal would tell its user.
 *
 * Like hello, but with zmquro's run log on: when the query fails, the
 * explanation library reads this thread's call back from the log and says
 * where it failed, in which step and why, in UTF-8.
 *
 *   explain PORTAL-ADDRESS PORT CUSTOMER     e.g.  explain 127.0.0.1 47001 803
 *
 * With the lab of lab/default.json, customer 803 is refused by every gateway
 * (0x100F, whose cause is 0x1013) and a port nothing listens on gives 0x100F
 * caused by 0x100E. The run log "zmqurolog.txt" and the centre-code files go
 * into the working directory, which must be writable. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zmquro.h>
#include <zmquro_explain.h>

int main(int argc, char** argv) {
    ProxyInfo proxy;
    PortalAddrs portals;
    SwitchList gateways;
    QuroExplanation why;
    int32_t rc;
    int i;

    if (argc != 4) {
        fprintf(stderr, "usage: explain PORTAL-ADDRESS PORT CUSTOMER\n");
        return 2;
    }
    memset(&proxy, 0, sizeof proxy);
    memset(&portals, 0, sizeof portals);
    portals.number = 1;
    strncpy(portals.entry[0].addr, argv[1], sizeof portals.entry[0].addr - 1);
    portals.entry[0].port = atoi(argv[2]);

    /* The run log on: the explanation is read from it. */
    rc = QURO_InitInstance(&proxy, &portals, 0, 1);
    if (rc != QURO_OK) {
        fprintf(stderr, "explain: start-up failed: 0x%04X\n", (unsigned)rc);
        return 1;
    }
    memset(&gateways, 0, sizeof gateways);
    rc = QURO_GetSwitchList(argv[3], 2, &gateways, 3000, 0, 0, 0);
    for (i = 0; rc == QURO_OK && i < gateways.number; ++i) {
        printf("%s:%d\n", gateways.entry[i].addr, (int)gateways.entry[i].port);
    }
    QURO_ExitInstance();
    if (rc == QURO_OK) return 0;

    /* On the thread that made the call, before the next start-up empties
     * the log. */
    QURO_ExplainLastCall("zmqurolog.txt", rc, &why);
    fprintf(stderr, "explain: error 0x%04X, caused by 0x%04X\n", (unsigned)why.code,
            (unsigned)why.cause);
    fprintf(stderr, "explain: where: %s; step: %s\n", why.peer[0] ? why.peer : "(none)",
            why.step[0] ? why.step : "(none)");
    fprintf(stderr, "explain: %s\n", why.sentence);
    return 1;
}
