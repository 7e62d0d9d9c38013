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
// calls (unlink, rmdir, tcsetattr, signal, raise).
char g_file[4096];
char g_dir[4096];
volatile sig_atomic_t g_remove = 0;
termios g_terminal;
volatile sig_atomic_t g_restoreTerminal = 0;

// Every signal whose default action ends the process (SIGKILL and SIGSTOP
// aside: nothing catches them), the real-time ones (SIGRTMIN to SIGRTMAX)
// added when installing. The rest (SIGCHLD, SIGWINCH, SIGTSTP, ...) stop,
// continue or are ignored by default and leave nothing behind.
const int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

// Puts the terminal back and removes the private log, then ends the
// process as the signal would have: its default action, raised again
// (held back by the signal mask until the handler returns).
void onSignal(int sig) {
    if (g_restoreTerminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_terminal);
    if (g_remove) {
        unlink(g_file);
        rmdir(g_dir);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

// Only a signal still at its default action gets the handler: one the
// process inherited as ignored (nohup's SIGHUP, a shell's SIGINT for a
// background job) stays ignored, and one a sanitizer or profiler handles
// in the process stays with it.
void catchIfDefault(int s, const struct sigaction& sa) {
    struct sigaction old;
    if (sigaction(s, nullptr, &old) != 0) return;
    if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) return;
    sigaction(s, &sa, nullptr);
}

void installOnce() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_handler = onSignal;
    // Nothing interrupts the handler: a second signal waits for the first
    // one's end, and SIGTTOU lets tcsetattr work from a background group.
    sigfillset(&sa.sa_mask);
    for (int s : kEndingSignals) catchIfDefault(s, sa);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) catchIfDefault(s, sa);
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
