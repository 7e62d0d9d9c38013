// A private run-log directory and the console's end events on Windows. The
// user's temporary directory is the user's own; the console handler runs on
// a thread of its own, and returning FALSE lets the default handler end the
// process.
#include "system.h"

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <random>

namespace quroquery {

namespace {

wchar_t g_file[MAX_PATH * 4];
wchar_t g_dir[MAX_PATH * 4];
volatile LONG g_remove = 0;
HANDLE g_input = INVALID_HANDLE_VALUE;
DWORD g_inputMode = 0;
volatile LONG g_restoreInput = 0;

BOOL WINAPI onConsoleEvent(DWORD) {
    if (g_restoreInput) SetConsoleMode(g_input, g_inputMode);
    if (g_remove) {
        DeleteFileW(g_file);
        RemoveDirectoryW(g_dir);
    }
    return FALSE;
}

void installOnce() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool copyPath(wchar_t (&to)[MAX_PATH * 4], const std::string& from) {
    const std::wstring w = std::filesystem::path(from).wstring();
    if (w.size() >= MAX_PATH * 4) return false;
    std::memcpy(to, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
    return true;
}

}  // namespace

std::string makePrivateDir() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return "";
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::filesystem::path dir = base / ("quro-query-" + std::to_string(random()));
        if (CreateDirectoryW(dir.wstring().c_str(), nullptr)) return dir.string();
    }
    return "";
}

bool createPrivateFile(const std::string& path) {
    HANDLE h = CreateFileW(std::filesystem::path(path).wstring().c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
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
    g_input = GetStdHandle(STD_INPUT_HANDLE);
    if (g_input != INVALID_HANDLE_VALUE && GetConsoleMode(g_input, &g_inputMode)) {
        g_restoreInput = 1;
    }
}

TerminalGuard::~TerminalGuard() { g_restoreInput = 0; }

}  // namespace quroquery
