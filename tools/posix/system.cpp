// A private run-log directory and the signal road on POSIX.
#include "system.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace quroquery {

namespace {

// What the handler does, in fixed storage: it may only make async-signal-safe
// calls (unlink, rmdir, tcsetattr, raise).
char g_file[4096];
char g_dir[4096];
volatile sig_atomic_t g_remove = 0;
termios g_terminal;
volatile sig_atomic_t g_restoreTerminal = 0;
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onSignal(int sig) {
    if (g_restoreTerminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_terminal);
    if (g_remove) {
        unlink(g_file);
        rmdir(g_dir);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void installOnce() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals) sigaddset(&sa.sa_mask, s);
    for (int s : kSignals) {
        struct sigaction old;
        // A signal the shell set to be ignored (nohup) stays ignored.
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(s, &sa, nullptr);
    }
}

bool copyPath(char (&to)[4096], const std::string& from) {
    if (from.size() >= sizeof(to)) return false;
    std::memcpy(to, from.c_str(), from.size() + 1);
    return true;
}

}  // namespace

std::string makePrivateDir() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return "";
    std::string name = (base / "quro-query-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) return "";
    return name;
}

bool createPrivateFile(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    fchmod(fd, 0600);
    close(fd);
    return true;
}

void removeAtSignal(const std::string& file, const std::string& dir) {
    installOnce();
    if (!copyPath(g_file, file) || !copyPath(g_dir, dir)) return;
    g_remove = 1;
}

void keepAtSignal() { g_remove = 0; }

TerminalGuard::TerminalGuard() {
    installOnce();
    if (isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &g_terminal) == 0) {
        g_restoreTerminal = 1;
    }
}

TerminalGuard::~TerminalGuard() { g_restoreTerminal = 0; }

}  // namespace quroquery
