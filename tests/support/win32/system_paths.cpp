/*
 * Supplies paths that Windows or Wine does not treat as plain files, and a named pipe that notices
 * being opened. The pipe's constructor starts an overlapped wait for a client, opened() polls that
 * wait without blocking, and the destructor ends it.
 */
#include <windows.h>

#include <string>

#include "support/system_paths.h"

namespace testsupport {

namespace {

// Wine, whose drive Z: is the host's root.
bool underWine() {
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

}  // namespace

std::vector<SystemPath> endlessSystemFiles() {
    return {{"a device of endless zeros", "NUL", false}};
}

std::string unwritableDirectory() { return underWine() ? "Z:\\proc" : ""; }

std::vector<std::string> deviceNames(const std::string& dir) {
    return {"CON", dir + "\\COM1", dir + "\\nul.txt", dir + "/aux", "\\\\.\\NUL"};
}

std::string longFormPath(const std::string& path) {
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof(full), full, nullptr);
    // For a buffer too small the call returns the size needed, so that case gives "" as a failure
    // does.
    if (n == 0 || n >= sizeof(full)) return "";
    return std::string("\\\\?\\") + full;
}

// The pipe and a connection it waits for, overlapped: ConnectNamedPipe's
// event is set once a client has opened it.
struct ListeningPipe::State {
    std::string name;
    HANDLE pipe = INVALID_HANDLE_VALUE;
    OVERLAPPED wait = {};
    bool connected = false;
};

ListeningPipe::ListeningPipe() : state_(new State) {
    State& s = *state_;
    s.name = "\\\\.\\pipe\\zmquro-test-" + std::to_string(GetCurrentProcessId()) + "-" +
             std::to_string(GetTickCount());
    s.pipe = CreateNamedPipeA(s.name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                              PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    if (s.pipe == INVALID_HANDLE_VALUE) return;
    // A manual-reset event stays set, so opened() can be asked again and still says true.
    s.wait.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // A client may come between the pipe's creation and this call; no wait is then started to set
    // the event, so the flag records it.
    if (!ConnectNamedPipe(s.pipe, &s.wait) && GetLastError() == ERROR_PIPE_CONNECTED) {
        s.connected = true;
    }
}

ListeningPipe::~ListeningPipe() {
    State& s = *state_;
    if (s.pipe == INVALID_HANDLE_VALUE) return;
    // The system may write to the OVERLAPPED until the request is over, so its end is awaited
    // before the event and State go.
    CancelIoEx(s.pipe, &s.wait);
    DWORD n = 0;
    GetOverlappedResult(s.pipe, &s.wait, &n, TRUE);
    CloseHandle(s.wait.hEvent);
    CloseHandle(s.pipe);
}

std::vector<std::string> ListeningPipe::names() const {
    if (state_->pipe == INVALID_HANDLE_VALUE) return {};
    std::string slashed = state_->name;
    for (char& c : slashed) c = c == '\\' ? '/' : c;
    return {state_->name, slashed};
}

bool ListeningPipe::opened() {
    State& s = *state_;
    if (s.pipe == INVALID_HANDLE_VALUE) return false;
    return s.connected || WaitForSingleObject(s.wait.hEvent, 0) == WAIT_OBJECT_0;
}

}  // namespace testsupport
