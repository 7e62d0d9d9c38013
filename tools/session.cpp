// Start-up, the call, shutdown (see session.h).
#include "session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "exit_status.h"
#include "explain/call_story.h"
#include "explain/peer_words.h"
#include "log_follower.h"
#include "output.h"
#include "platform/platform.h"
#include "portal/center_code_file.h"
#include "stream/timeout.h"
#include "system.h"
#include "verbose_lines.h"
#include "zmquro_explain.h"

namespace quroquery {

using quroexplain::CallStory;
using quroexplain::readCallStory;
using quroexplain::StampedLine;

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
    const std::string prompt = "Password for " + proxy.user + "@" +
                               quroexplain::addressText(proxy.at.host, proxy.at.port) + ": ";
    // Ended by a signal at the prompt, the terminal gets its echo back.
    const TerminalGuard guard;
    if (!readSecretLine(prompt.c_str(), out, sizeof(out))) {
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

// The code that the resolution saved, read from the customer's centre-code
// file in the working directory with the library's reader, given room for
// the whole 31 characters a resolution saves at most (a query reads back
// 30 of them): what was written is shown. False when there is no such
// file, or it holds no code the library would use.
bool savedCenterCode(const std::string& customer, std::string* code) {
    char buf[33];
    std::memset(buf, 0, sizeof(buf));
    if (!zmq::readCenterCode(customer.c_str(), buf, static_cast<int>(sizeof(buf)))) return false;
    code->assign(buf);
    return true;
}

namespace fs = std::filesystem;

// Whether files can be created in `dir` (a read-only directory, or one of
// another user, takes neither the centre-code files nor the run log).
bool writableDir(const fs::path& dir) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const fs::path probe =
            dir / (".quro-query-probe-" + std::to_string(plat::currentThreadId()) + "-" +
                   std::to_string(attempt));
        std::error_code ec;
        if (fs::exists(probe, ec)) continue;
        std::FILE* f = std::fopen(probe.string().c_str(), "wb");
        if (f == nullptr) return false;
        std::fclose(f);
        fs::remove(probe, ec);
        return true;
    }
    return false;
}

// Where the library writes its run log. The log is always on, since -v and
// the explanation of a failure read it: with --log in the working directory,
// as the user asked (when it is writable); otherwise in a directory of the
// tool's own below the system's temporary directory, that only this user may
// enter, removed again at the end and at an end by a signal. The library
// opens the log, by its relative name, in the working directory of the
// start-up, and reads the centre-code files in that of each later call.
class LogPlace {
public:
    explicit LogPlace(bool keep) : work_(fs::current_path()) {
        writable_ = writableDir(work_);
        if (keep && writable_) {
            dir_ = work_;
        } else {
            // Without a directory of its own the log stays off.
            dir_ = makePrivateDir();
            if (dir_.empty()) return;
            own_ = true;
            removeAtSignal(file(), dir_.string());
        }
        on_ = true;
        std::error_code ec;
        fs::remove(file(), ec);  // the start-up empties it anyway
        // Created before the library opens it, which keeps the file's mode.
        if (own_) createPrivateFile(file());
    }
    ~LogPlace() {
        if (!own_) return;
        std::error_code ec;
        fs::remove_all(dir_, ec);
        keepAtSignal();
    }
    LogPlace(const LogPlace&) = delete;
    LogPlace& operator=(const LogPlace&) = delete;

    bool on() const { return on_; }
    bool workWritable() const { return writable_; }
    std::string workDir() const { return work_.string(); }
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
    bool writable_ = true;
};

struct Timing {
    long startUpMs = 0;
    long callMs = 0;
};

// The call's failure, told from the run log by the explanation library, with
// the exit status its cause gives.
int fail(const Library& lib, const Options& o, const char* call, std::int32_t code,
         const LogPlace& place) {
    QuroExplanation e;
    QURO_ExplainLastCall(place.file().c_str(), code, &e);
    std::vector<std::string> lines;
    const std::string text(e.text, strnlen(e.text, sizeof(e.text)));
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(text.substr(at, end - at));
    }
    if (!place.on()) lines.push_back("  no run log could be written to read the cause from");
    const int status = exitStatusOf(e.cause);
    printFailure(o, call, code, lib.describe(code), lines, status);
    return status;
}

// A resolution that returned 0 but left no file (or the log says its file
// could not be written): the code was found and is lost again.
int restored(const Options& o, const CallStory& story, const LogPlace& place) {
    std::string code;
    if (savedCenterCode(o.customer, &code) && story.unwritableFile.empty()) {
        printCenterCode(o, code);
        return kExitOk;
    }
    printUnsaved(o,
                 "the centre-code file " + place.workFile(o.customer) +
                     " was not written: is the working directory writable?",
                 kExitCenterCode);
    return kExitCenterCode;
}

void describe(const Options& o, const CallStory& story, const LogPlace& place, const Timing& t) {
    if (!o.verbose) return;
    for (const std::string& l :
         describeCall(story, place.workFile(o.customer), t.startUpMs, t.callMs)) {
        printNote(l);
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
    if (!place.workWritable()) {
        printError("the working directory " + place.workDir() +
                   " is not writable: the library can keep no centre-code file there" +
                   (o.keepLog ? ", and --log no run log (it is read from a private one)" : ""));
    }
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
    // Read once, for whichever of the restoral's check and -v needs it (a
    // failure is told by the explanation library, from the log itself).
    const bool storyNeeded = o.verbose || (r == 0 && o.restore);
    const CallStory story =
        storyNeeded ? readCallStory(lines, zmq::streamTimeoutMs(o.timeout)) : CallStory{};
    int status = kExitOk;
    if (r != 0) {
        status = fail(lib, o, call, r, place);
    } else if (o.restore) {
        status = restored(o, story, place);
    } else {
        printGateways(o, list);
    }
    describe(o, story, place, t);
    return status;
}

}  // namespace quroquery
