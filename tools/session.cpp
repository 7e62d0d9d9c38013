// Start-up, the call, shutdown (see session.h).
#include "session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "call_story.h"
#include "exit_status.h"
#include "explain.h"
#include "log_follower.h"
#include "output.h"
#include "platform/platform.h"

namespace quroquery {

namespace {

// The proxy password into `out` (proxyPassword's 64 bytes): from the
// environment, or typed at a prompt that does not echo it.
std::string proxyPassword(const ProxyUrl& proxy, char (&out)[64]) {
    std::memset(out, 0, sizeof(out));
    if (const char* env = std::getenv(kPasswordVariable)) {
        if (std::strlen(env) >= sizeof(out)) {
            return std::string(kPasswordVariable) + " is longer than 63 characters";
        }
        std::memcpy(out, env, std::strlen(env));
        return "";
    }
    const std::string prompt =
        "Password for " + proxy.user + "@" + hostPortText(proxy.at.host, proxy.at.port) + ": ";
    if (!plat::readSecretLine(prompt.c_str(), out, sizeof(out))) {
        return std::string("no proxy password: set ") + kPasswordVariable +
               " or type it at the prompt (at most 63 characters)";
    }
    return "";
}

// The caller's records from the options; "" or why the password is missing.
std::string fillRecords(const Options& o, ProxyInfo* proxy, PortalAddrs* portals) {
    std::memset(proxy, 0, sizeof(*proxy));
    std::memset(portals, 0, sizeof(*portals));
    for (const HostPort& p : o.portals) {
        QuroAddr& e = portals->entry[portals->number++];
        std::memcpy(e.addr, p.host.data(), p.host.size());
        e.port = p.port;
    }
    proxy->type = static_cast<std::int32_t>(o.proxy.kind);
    if (o.proxy.kind == ProxyKind::None) return "";
    std::memcpy(proxy->proxyUserName, o.proxy.user.data(), o.proxy.user.size());
    std::memcpy(proxy->proxyAddress, o.proxy.at.host.data(), o.proxy.at.host.size());
    proxy->proxyPort = o.proxy.at.port;
    return o.proxy.user.empty() ? "" : proxyPassword(o.proxy, proxy->proxyPassword);
}

// The code that the resolution saved: the customer's centre-code file in the
// working directory holds it, without a line end. The customer number was
// checked to be a plain name.
std::string savedCenterCode(const std::string& customer) {
    std::string code;
    if (std::FILE* f = std::fopen(customer.c_str(), "rb")) {
        char buf[64];
        const std::size_t n = std::fread(buf, 1, sizeof(buf), f);
        code.assign(buf, n);
        std::fclose(f);
    }
    return code;
}

namespace fs = std::filesystem;

// Where the library writes its run log. The log is always on, since -v and
// the explanation of a failure read it: with --log in the working directory,
// as the user asked; otherwise in a directory of the tool's own below the
// system's temporary directory, removed again at the end. The library opens
// the log, by its relative name, in the working directory of the start-up,
// and reads the centre-code files in that of each later call.
class LogPlace {
public:
    explicit LogPlace(bool keep) : work_(fs::current_path()) {
        if (keep) {
            dir_ = work_;
        } else {
            std::random_device random;
            std::error_code ec;
            dir_ = fs::temp_directory_path(ec) / ("quro-query-" + std::to_string(random()));
            // Without a directory of its own the log stays off.
            if (ec || !fs::create_directory(dir_, ec)) return;
            own_ = true;
        }
        on_ = true;
        std::error_code ec;
        fs::remove(file(), ec);  // the start-up empties it anyway
    }
    ~LogPlace() {
        if (!own_) return;
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    LogPlace(const LogPlace&) = delete;
    LogPlace& operator=(const LogPlace&) = delete;

    bool on() const { return on_; }
    std::string file() const { return (dir_ / "zmqurolog.txt").string(); }
    // Around the start-up: into the log's directory and back.
    void enter() const {
        std::error_code ec;
        fs::current_path(dir_, ec);
    }
    void leave() const {
        std::error_code ec;
        fs::current_path(work_, ec);
    }
    std::string workFile(const std::string& name) const { return (work_ / name).string(); }

private:
    fs::path work_;
    fs::path dir_;
    bool own_ = false;
    bool on_ = false;
};

struct Timing {
    long startUpMs = 0;
    long callMs = 0;
};

// The call's failure, told from the run log, with the exit status its cause
// gives.
int fail(const Library& lib, const Options& o, const char* call, std::int32_t code,
         const std::vector<StampedLine>& lines, const LogPlace& place) {
    const CallStory story = readCallStory(lines, mappedTimeout(o.timeout));
    const Explanation e = explainFailure(code, story, place.workFile(o.customer));
    printFailure(o, call, code, lib.describe(code), e.lines, e.exitStatus);
    return e.exitStatus;
}

void describe(const Options& o, const std::vector<StampedLine>& lines, const LogPlace& place,
              const Timing& t) {
    if (!o.verbose) return;
    const CallStory story = readCallStory(lines, mappedTimeout(o.timeout));
    for (const std::string& l :
         describeCall(story, place.workFile(o.customer), t.startUpMs, t.callMs)) {
        std::fprintf(stderr, "%s\n", l.c_str());
    }
}

}  // namespace

int runSession(const Library& lib, const Options& o) {
    ProxyInfo proxy;
    PortalAddrs portals;
    const std::string why = fillRecords(o, &proxy, &portals);
    if (!why.empty()) {
        plat::wipeSecret(&proxy, sizeof(proxy));
        printError(why);
        return kExitUsage;
    }
    const LogPlace place(o.keepLog);
    LogFollower follower(place.file());
    Timing t;
    place.enter();
    std::int32_t r = lib.init(&proxy, &portals, o.producer, place.on() ? 1 : 0);
    place.leave();
    plat::wipeSecret(&proxy, sizeof(proxy));  // the library keeps its own copy
    t.startUpMs = follower.now();
    if (r != 0) {
        follower.finish();
        printFailure(o, "QURO_InitInstance", r, lib.describe(r), {}, kExitStartUp);
        return kExitStartUp;
    }

    const char* call = o.restore ? "QURO_RestoralContext" : "QURO_GetSwitchList";
    SwitchList list;
    std::memset(&list, 0, sizeof(list));
    if (o.restore) {
        r = lib.restoralContext(o.customer.c_str());
    } else {
        r = lib.getSwitchList(o.customer.c_str(), o.type, &list, o.timeout, 0, o.ipv6 ? 1 : 0,
                              o.fresh ? 1 : 0);
    }
    const long returned = follower.now();
    t.callMs = returned - t.startUpMs;
    lib.exit();
    const std::vector<StampedLine> lines = follower.finish(returned);
    int status = kExitOk;
    if (r != 0) {
        status = fail(lib, o, call, r, lines, place);
    } else if (o.restore) {
        printCenterCode(o, savedCenterCode(o.customer));
    } else {
        printGateways(o, list);
    }
    describe(o, lines, place, t);
    return status;
}

}  // namespace quroquery
