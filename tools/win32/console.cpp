// quro-query's console on Windows: a line read without echo, and UTF-8
// output (console modes and code pages).
#include "system.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "secret_line.h"

namespace quroquery {

bool readSecretLine(const char* prompt, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return false;
    plat::wipeSecret(out, size);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return false;
    DWORD saved = 0;
    const bool console = GetConsoleMode(in, &saved) != 0;
    bool quiet = false;
    if (console) {
        std::fputs(prompt != nullptr ? prompt : "", stderr);
        std::fflush(stderr);
        quiet = SetConsoleMode(
                    in, (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT) != 0;
    }
    // One byte at a time: no runtime buffer keeps a copy of the secret, and
    // nothing past the line is consumed.
    const bool ok = gatherSecretLine(
        [in](char* c) {
            DWORD n = 0;
            return ReadFile(in, c, 1, &n, nullptr) && n == 1;
        },
        out, size);
    if (quiet) {
        SetConsoleMode(in, saved);
        std::fputs("\n", stderr);  // the typed line end did not show
    }
    return ok;
}

namespace {

UINT g_savedOutputCP = 0;

// The code page belongs to the console, which outlives the process: the
// user's own is put back at exit.
void restoreOutputCP() {
    if (g_savedOutputCP != 0) SetConsoleOutputCP(g_savedOutputCP);
}

}  // namespace

void consoleUseUtf8() {
    const UINT current = GetConsoleOutputCP();
    // No console (output to a pipe or file), already UTF-8, or done before.
    if (current == 0 || current == CP_UTF8 || g_savedOutputCP != 0) return;
    if (SetConsoleOutputCP(CP_UTF8)) {
        g_savedOutputCP = current;
        std::atexit(restoreOutputCP);
    }
}

}  // namespace quroquery
