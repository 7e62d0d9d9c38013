// quro-query's console on POSIX: a line read without echo (termios).
#include "system.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "secret_line.h"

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
    const bool ok = gatherSecretLine(
        [](char* c) {
            for (;;) {
                const ssize_t n = read(STDIN_FILENO, c, 1);
                if (n < 0 && errno == EINTR) continue;
                return n == 1;
            }
        },
        out, size);
    if (quiet) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    return ok;
}

void consoleUseUtf8() {}

}  // namespace quroquery
