// quro-query's console on POSIX: a line read without echo (termios).
#include "system.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace quroquery {

bool readSecretLine(const char* prompt, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return false;
    plat::wipeSecret(out, size);
    const bool tty = isatty(STDIN_FILENO) == 1;
    termios saved{};
    bool quiet = false;
    if (tty) {
        std::fputs(prompt != nullptr ? prompt : "", stderr);
        std::fflush(stderr);
        if (tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios noEcho = saved;
            noEcho.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            noEcho.c_lflag |= ECHONL;  // the typed line end still shows
            quiet = tcsetattr(STDIN_FILENO, TCSAFLUSH, &noEcho) == 0;
        }
    }
    // One byte at a time straight from the descriptor: no stdio buffer keeps
    // a copy of the secret, and nothing past the line is consumed.
    std::size_t len = 0;
    bool ok = false, fits = true;
    for (;;) {
        char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of input or error: no complete line
        if (c == '\n') {
            ok = true;
            break;
        }
        if (len + 1 < size) {
            out[len++] = c;
        } else {
            fits = false;  // read on to the line end, then refuse
        }
    }
    if (quiet) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (len > 0 && out[len - 1] == '\r') out[--len] = '\0';
    if (!ok || !fits) {
        plat::wipeSecret(out, size);
        return false;
    }
    return true;
}

void consoleUseUtf8() {}

}  // namespace quroquery
