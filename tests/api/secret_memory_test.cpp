// The proxy password leaves no copy behind. After start-ups and queries
// through a SOCKS 4, a SOCKS 5 (user name / password) and an HTTP CONNECT
// proxy (Basic), with the speed probe's threads, the centre-code walk and
// the shutdown, the process's writable memory holds the password exactly
// once: in the context's record, which keeps it by design. Nothing else: no
// dead stack frame, freed heap block or stack of an ended library thread,
// and no copy of the Basic credentials at all. The same holds right after
// each start-up, before any other call, while the start-up's dead frames
// are still as it left them (a copy of the record on its stack that was
// not wiped would be there), while each conversation's request waits for
// its answer, and already while the proxy dialogue of the query road waits
// for the proxy's grant: the stream borrows the context's record and makes
// no copy.
//
// The library runs in a child process of this one (Linux), so that the
// scripted proxies and the portal, which receive the password, hold their
// copies in another process. When the portal has a request, it asks the
// child, over a loopback connection, to scan its memory, and answers only
// once the counts are back: the scan sees the library inside the exchange.
// The proxies do the same before they grant a query's connection.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/blackhole.h"
#include "support/memory_scan.h"
#include "support/sanitized.h"
#include "support/scripted_peer.h"
#include "support/scripted_proxy.h"
#include "support/threads.h"
#include "support/workdir.h"
#include "zmquro.h"

namespace {

using testsupport::bytesOf;
using testsupport::call;
using testsupport::PeerScript;
using testsupport::ProxyScript;
using testsupport::readBytes;
using testsupport::readHead;
using testsupport::relay;
using testsupport::ScriptedPeer;
using testsupport::ScriptedProxy;
using testsupport::sendBytes;

// Literals, so that the only writable copies are the library's.
const char kUser[] = "quro-user";
const char kPassword[] = "Zk7-Pw!xQ93vR";
const char kBasic[] = "cXVyby11c2VyOlprNy1QdyF4UTkzdlI=";  // base64 of user:password

// A gateway answer that lists one gateway, so that the centre-code walk
// connects to it (through the proxy, which relays to the same portal).
const char kAnswer[] =
    "A|9000|801|10.0.0.5:700|Y|0|||||||||||1|10.1.1.1:7708,sz1:3,1#120#0.5,1,|||300,0.25|";

struct Ports {
    int portal;
    int proxy[4];       // by proxy type
    plat::Socket scan;  // the child's listener for the portal's scan requests
};

// Copies of the password and of the Basic credentials in this process's
// writable memory, each cut to 0..15; -1 when they cannot be counted.
int secretCounts() {
    const long password = testsupport::countInWritableMemory(kPassword, std::strlen(kPassword));
    const long basic = testsupport::countInWritableMemory(kBasic, std::strlen(kBasic));
    if (password < 0 || basic < 0) return -1;
    return static_cast<int>((password > 15 ? 15 : password) | (basic > 15 ? 15 : basic) << 4);
}

// A scan the child's main thread asks for by a plain store and waits for
// by plain loads, so that no call of its own overwrites what the call
// before left on its stack: 0 idle, 1 asked, 2 done with `counts`.
struct ScanRequest {
    std::atomic<int> state{0};
    int counts = -1;
};

// The child's side of the scans: each connection to `listener` is answered
// with one byte, secretCounts() as it is at that moment; a scan asked for
// through `request` is made once the library's own threads have ended.
void serveScans(plat::Socket listener, const std::atomic<bool>& stop, ScanRequest& request) {
    while (!stop) {
        if (request.state == 1) {
            testsupport::threadCountDownTo(2, 5000);  // this thread and the main one
            request.counts = secretCounts();
            request.state = 2;
        }
        const plat::Socket c = plat::sockAccept(listener, 50);
        if (c == plat::kInvalidSocket) continue;
        const unsigned char counts = static_cast<unsigned char>(secretCounts() & 0xFF);
        plat::sockSend(c, &counts, 1);
        plat::sockClose(c);
    }
}

// The portal's side: the child's counts while the library waits for this
// request's answer (-1 when the child did not answer).
int scanChild(std::uint16_t port) {
    const plat::Socket c = plat::sockOpen(plat::Family::V4);
    if (c == plat::kInvalidSocket) return -1;
    unsigned char counts = 0;
    const bool ok = plat::sockConnect(c, testsupport::loopbackAddr(plat::Family::V4, port)) == 0 &&
                    plat::sockRecvWithin(c, &counts, 1, 20000) == 1;
    plat::sockClose(c);
    return ok ? counts : -1;
}

// Library threads end by themselves; `floor` are this program's own.
int runQueries(void* arg) {
    const Ports& ports = *static_cast<const Ports*>(arg);
    std::atomic<bool> stop{false};
    ScanRequest request;
    std::thread scans(serveScans, ports.scan, std::cref(stop), std::ref(request));
    std::string afterStartUp;  // the counts right after each start-up
    for (std::int32_t type : {QURO_PROXY_SOCKS4, QURO_PROXY_SOCKS5, QURO_PROXY_HTTP}) {
        ProxyInfo proxy;
        std::memset(&proxy, 0, sizeof(proxy));
        std::strcpy(proxy.proxyUserName, kUser);
        std::strcpy(proxy.proxyPassword, kPassword);
        std::strcpy(proxy.proxyAddress, "127.0.0.1");
        proxy.proxyPort = ports.proxy[type];
        proxy.type = type;
        // Two portals: the speed probe's workers connect through the proxy.
        PortalAddrs portals;
        std::memset(&portals, 0, sizeof(portals));
        portals.number = 2;
        std::strcpy(portals.entry[0].addr, "10.0.0.1");
        portals.entry[0].port = ports.portal;
        std::strcpy(portals.entry[1].addr, "10.0.0.2");
        portals.entry[1].port = ports.portal;
        const bool started = QURO_InitInstance(&proxy, &portals, 'A', 1) == 0;
        plat::wipeSecret(&proxy, sizeof(proxy));  // the caller's own copy
        if (!started) break;
        // The start-up's own copies, scanned before any other call can
        // overwrite the frames it left; its probe workers are done by then,
        // and so before the first exchange is scanned.
        request.state = 1;
        while (request.state != 2) {
        }
        afterStartUp += std::to_string(request.counts) + " ";
        request.state = 0;
        SwitchList list;
        QURO_GetSwitchList("801", 2, &list, 1000, 0, 0, 0);
        QURO_RestoralContext("801");
        QURO_ExitInstance();
    }
    stop = true;
    scans.join();
    testsupport::writeFile("after-start-up", afterStartUp);
    // The library's own threads end by themselves; their stacks stay mapped.
    testsupport::threadCountDownTo(1, 5000);
    const int counts = secretCounts();
    return counts < 0 ? 201 : counts;
}

TEST(SecretMemory, OnlyTheKeptRecordHoldsThePasswordInExchangesAndAfterShutdown) {
    if (testsupport::kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory is too large to scan";
    if (testsupport::countInWritableMemory("x", 1) < 0) {
        GTEST_SKIP() << "no view of this process's memory here";
    }
    testsupport::ScopedWorkDir dir;
    testsupport::writeFile("801", "01");
    // Made here, taken in the child; this process never accepts on it.
    const plat::Socket scanListener =
        plat::sockListen(testsupport::loopbackAddr(plat::Family::V4, 0), 8);
    plat::SockAddr scanAddr;
    ASSERT_NE(scanListener, plat::kInvalidSocket);
    ASSERT_TRUE(plat::sockLocalAddr(scanListener, &scanAddr));
    std::mutex mu;
    std::vector<std::string> scanned;  // the request, then its counts
    std::vector<int> countsInExchange;
    PeerScript script;
    script.answers = {kAnswer};
    script.beforeAnswer = [&](const std::string& request) {
        const int counts = scanChild(scanAddr.port);
        std::lock_guard<std::mutex> g(mu);
        scanned.push_back(request);
        countsInExchange.push_back(counts);
    };
    ScriptedPeer portal(script);
    ASSERT_TRUE(portal.ok());
    // The speed probe's two connections come first and are not scanned
    // (the start-up holds the caller's record and the probe's copies then);
    // every later one is a query's, scanned before its grant.
    std::vector<int> countsInDialogue;
    const auto scanInDialogue = call([&] {
        const int counts = scanChild(scanAddr.port);
        std::lock_guard<std::mutex> g(mu);
        countsInDialogue.push_back(counts);
    });
    const auto probeThenQueries = [](ProxyScript plain, const ProxyScript& scanned) {
        return std::vector<ProxyScript>{plain, plain, scanned};
    };
    const std::string grant4 = bytesOf({0, 0x5A, 0, 0, 0, 0, 0, 0});
    const std::string grant5 = bytesOf({5, 0, 0, 1, 127, 0, 0, 1, 0, 80});
    const int authLen = 3 + static_cast<int>(std::strlen(kUser) + std::strlen(kPassword));
    const std::string grantHttp = "HTTP/1.0 200 Connection established\r\n\r\n";
    const ProxyScript negotiate5 = {readBytes(4), sendBytes(bytesOf({5, 2})), readBytes(authLen),
                                    sendBytes(bytesOf({1, 0})), readBytes(10)};
    ProxyScript scanned5 = negotiate5;
    scanned5.insert(scanned5.end(), {scanInDialogue, sendBytes(grant5), relay()});
    ProxyScript plain5 = negotiate5;
    plain5.insert(plain5.end(), {sendBytes(grant5), relay()});
    ScriptedProxy socks4(
        probeThenQueries({readBytes(9), sendBytes(grant4), relay()},
                         {readBytes(9), scanInDialogue, sendBytes(grant4), relay()}),
        portal.port());
    ScriptedProxy socks5(probeThenQueries(plain5, scanned5), portal.port());
    ScriptedProxy http(
        probeThenQueries({readHead(), sendBytes(grantHttp), relay()},
                         {readHead(), scanInDialogue, sendBytes(grantHttp), relay()}),
        portal.port());
    ASSERT_TRUE(socks4.ok() && socks5.ok() && http.ok());
    Ports ports{};
    ports.portal = portal.port();
    ports.proxy[QURO_PROXY_SOCKS4] = socks4.port();
    ports.proxy[QURO_PROXY_SOCKS5] = socks5.port();
    ports.proxy[QURO_PROXY_HTTP] = http.port();
    ports.scan = scanListener;

    const int r = testsupport::runInChildProcess(runQueries, &ports, 90);
    plat::sockClose(scanListener);
    ASSERT_GE(r, 0) << "the child did not finish";
    ASSERT_LT(r, 200) << "the child could not run its queries: " << r;
    // Right after each start-up (SOCKS 4, SOCKS 5, HTTP): only the context's
    // copy; the start-up's own, on its stack and its probe's, are wiped.
    EXPECT_EQ(testsupport::readFile("after-start-up"), "1 1 1 ")
        << "copies of the password (low 4 bits) and of the Basic credentials (high 4) right "
           "after each start-up";
    EXPECT_EQ(r & 15, 1) << "copies of the password (the context keeps one)";
    EXPECT_EQ(r >> 4, 0) << "copies of the Basic credentials";
    // Every conversation through every proxy: the gateway list, the
    // lookup, the login and the centre-code query, each scanned in its
    // exchange. Only the context's copy is there.
    std::lock_guard<std::mutex> g(mu);
    EXPECT_GE(scanned.size(), 3u * 4u);
    for (std::size_t i = 0; i < scanned.size(); ++i) {
        EXPECT_EQ(countsInExchange[i], 1) << "copies of the password (low 4 bits) and of the "
                                             "Basic credentials (high 4) while answering "
                                          << scanned[i];
    }
    // Each query's connection through each proxy (the gateway list, the
    // lookup, the gateway's login), scanned while the library waited for
    // the grant: the dialogue reads the context's record, no copy of it.
    EXPECT_GE(countsInDialogue.size(), 3u * 3u);
    for (std::size_t i = 0; i < countsInDialogue.size(); ++i) {
        EXPECT_EQ(countsInDialogue[i], 1) << "copies of the password (low 4 bits) and of the "
                                             "Basic credentials (high 4) in proxy dialogue "
                                          << i;
    }
    // Every proxy carried the start-up's probe and the queries.
    EXPECT_GE(socks4.connections(), 3);
    EXPECT_GE(socks5.connections(), 3);
    EXPECT_GE(http.connections(), 3);
    // The SOCKS 5 proxy and the HTTP proxy were given the password.
    bool sawAuth = false, sawBasic = false;
    for (const std::string& got : socks5.received()) {
        sawAuth = sawAuth || got.find(kPassword) != std::string::npos;
    }
    for (const std::string& got : http.received()) {
        sawBasic = sawBasic || got.find(kBasic) != std::string::npos;
    }
    EXPECT_TRUE(sawAuth);
    EXPECT_TRUE(sawBasic);
}

}  // namespace
