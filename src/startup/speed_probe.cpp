#include "startup/speed_probe.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/platform.h"
#include "stream/connect_stream.h"

namespace zmq {

namespace {

// State shared by the start-up and the workers of one probe run. Released
// by probeReaper only when the start-up has collected (the collected event)
// and every started worker has posted: the worker whose post completes the
// count starts the reaper, after every other post and signal happened under
// the lock.
struct ProbeShared {
    plat::Event* done[QURO_MAX_ADDRS] = {};
    plat::Event* collected = nullptr;
    std::vector<PortalSpeed> results;
    // Number of workers actually started; -1 while the start-up is still
    // starting them, so no worker can decide it is the last one too early.
    int portalCount = -1;
    plat::Lock lock;
    // What the proxy showed of the credentials in this run. The run keeps
    // its own, not the start-up call's: its workers may outlive that call.
    // They start together, so one presents first and the others wait,
    // bounded, for what the proxy answers it (stream/credential_verdict.h).
    // Has its own lock.
    CredentialVerdict credentials;
};

struct ProbeTask {
    ProbeShared* shared;
    plat::Event* done;
    char addr[68];
    std::int32_t port;
    // The worker's own copy, since the start-up may return before the
    // worker runs; its stream borrows it for the connection and makes none.
    ProxyInfo proxy;
    std::int32_t timeoutMs;
};

// A task is freed by whoever ends it; its copy of the proxy settings is
// wiped first.
void freeTask(ProbeTask* task) {
    plat::wipeSecret(&task->proxy, sizeof(task->proxy));
    delete task;
}

void probeReaper(void* arg) {
    auto* shared = static_cast<ProbeShared*>(arg);
    plat::eventWait(shared->collected, -1);
    for (plat::Event* e : shared->done) plat::eventDestroy(e);
    plat::eventDestroy(shared->collected);
    delete shared;
}

// Runs the reaper on a thread of its own; when none can be started, the
// calling thread (itself a detached library thread) does the waiting.
void startReaper(ProbeShared* shared) {
    if (!plat::startDetachedThread(probeReaper, shared)) probeReaper(shared);
}

void probeWorker(void* arg) {
    auto* task = static_cast<ProbeTask*>(arg);
    PortalAddrs list;
    std::memset(&list, 0, sizeof(list));
    list.number = 1;
    std::memcpy(list.entry[0].addr, task->addr, sizeof(task->addr));
    list.entry[0].port = task->port;

    PortalSpeed result;
    std::memset(&result, 0, sizeof(result));
    std::memcpy(result.addr, task->addr, sizeof(result.addr));
    result.port = task->port;
    {
        CSConnectStream stream(task->timeoutMs);
        stream.setProbeTimeouts(true);
        stream.setCredentialVerdict(&task->shared->credentials);
        std::uint32_t t0 = plat::tickCount();
        result.reached = stream.probeConnect(task->proxy, list) == 0;
        std::uint32_t t1 = plat::tickCount();
        // The portal's own time: the wait for another worker's credentials
        // to be answered is left out, so that no figure holds another
        // portal's.
        const std::uint32_t waited = static_cast<std::uint32_t>(stream.credentialWaitedMs());
        const std::uint32_t spent = t1 - t0;  // wraps correctly
        result.speed = static_cast<std::int32_t>(spent > waited ? spent - waited : 0);
    }
    ProbeShared* shared = task->shared;
    bool last;
    {
        plat::LockGuard g(shared->lock);
        shared->results.push_back(result);
        plat::eventSet(task->done);
        last = shared->portalCount >= 0 &&
               static_cast<int>(shared->results.size()) == shared->portalCount;
    }
    freeTask(task);
    if (last) startReaper(shared);
}

void collectSpeeds(ProbeShared& shared, std::vector<PortalSpeed>& list) {
    plat::LockGuard g(shared.lock);
    for (PortalSpeed& p : list) {
        p.speed = kSpeedNotMeasured;
        p.reached = false;
        for (const PortalSpeed& r : shared.results) {
            if (std::strcmp(r.addr, p.addr) == 0 && r.port == p.port) {
                p.speed = r.speed;
                p.reached = r.reached;
                break;
            }
        }
    }
}

}  // namespace

SpeedProbe::SpeedProbe(const ProxyInfo& proxy, std::int32_t timeoutMs)
    : proxy_(proxy), timeoutMs_(timeoutMs) {}

void SpeedProbe::probeSpeeds(std::vector<PortalSpeed>& list) {
    const int n = static_cast<int>(std::min<std::size_t>(list.size(), QURO_MAX_ADDRS));
    if (n == 0) return;
    if (n == 1) {
        list[0].speed = 0;  // a single portal needs no order
        return;
    }
    // Everything that can run out of memory before a worker shares the
    // state: a failure here throws std::bad_alloc with nothing left behind.
    std::unique_ptr<ProbeShared> owned(new ProbeShared);
    owned->results.reserve(static_cast<std::size_t>(n));
    owned->collected = plat::eventCreate();
    if (owned->collected == nullptr) throw std::bad_alloc();
    ProbeShared* shared = owned.release();  // freed by the reaper from here on
    plat::Event* started[QURO_MAX_ADDRS];
    int count = 0;
    for (int i = 0; i < n; ++i) {
        plat::Event* done = plat::eventCreate();
        auto* task = done ? new (std::nothrow) ProbeTask : nullptr;
        if (task == nullptr) {
            plat::eventDestroy(done);
            continue;
        }
        task->shared = shared;
        task->done = done;
        std::memcpy(task->addr, list[static_cast<std::size_t>(i)].addr, sizeof(task->addr));
        task->addr[sizeof(task->addr) - 1] = '\0';
        task->port = list[static_cast<std::size_t>(i)].port;
        task->proxy = proxy_;
        task->timeoutMs = timeoutMs_;
        shared->done[count] = done;
        if (!plat::startDetachedThread(probeWorker, task)) {
            // Counted only when started: its portal simply gets 10000.
            shared->done[count] = nullptr;
            plat::eventDestroy(done);
            freeTask(task);
            continue;
        }
        started[count++] = done;
    }
    bool allPosted;
    {
        plat::LockGuard g(shared->lock);
        shared->portalCount = count;
        allPosted = static_cast<int>(shared->results.size()) == count;
    }
    if (count > 0) plat::eventWaitAll(started, count, kProbeWaitMs);
    collectSpeeds(*shared, list);
    plat::eventSet(shared->collected);
    // Every worker had posted before the count was known, so none of them
    // started the reaper: the start-up does.
    if (allPosted) startReaper(shared);
}

void probeSpeeds(const ProxyInfo& proxy, std::vector<PortalSpeed>& list, std::int32_t timeoutMs) {
    SpeedProbe probe(proxy, timeoutMs);
    probe.probeSpeeds(list);
}

void orderBySpeed(std::vector<PortalSpeed>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const PortalSpeed& a, const PortalSpeed& b) { return a.speed < b.speed; });
}

}  // namespace zmq
