#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/resources.h"

namespace testsupport {

namespace {

// This process's handles, found by asking for each handle value in turn
// whether it names an object. Windows and Wine hand out the lowest free
// multiple of 4, so the values a process holds lie close together from 4
// on: the search ends kGapValues past the highest handle found, which only
// a process that closed more than a thousand handles below one it keeps
// could outrun. GetProcessHandleCount would be the plain way, but Wine
// answers it with 0 whatever the process holds; and the system's handle
// list (NtQuerySystemInformation's SystemHandleInformation) crashes Wine's
// wineserver while other processes start and end, as they do when the
// tests run in parallel (measured with Wine 8.0).
constexpr ULONG_PTR kGapValues = 4 * 1024;

bool ownHandles(std::vector<HANDLE>* out) {
    out->clear();
    ULONG_PTR end = kGapValues;
    for (ULONG_PTR v = 4; v < end; v += 4) {
        const HANDLE h = reinterpret_cast<HANDLE>(v);
        DWORD flags = 0;
        if (!GetHandleInformation(h, &flags)) continue;
        out->push_back(h);
        end = v + kGapValues;
    }
    return true;
}

// The last part of the path of a disk file's handle, or "" for any other
// handle.
std::string diskFileName(HANDLE h) {
    if (GetFileType(h) != FILE_TYPE_DISK) return "";
    char path[MAX_PATH + 1] = {};
    const DWORD n = GetFinalPathNameByHandleA(h, path, MAX_PATH, FILE_NAME_NORMALIZED);
    if (n == 0 || n > MAX_PATH) return "?";
    const char* slash = std::strrchr(path, '\\');
    return slash != nullptr ? slash + 1 : path;
}

}  // namespace

// Windows has no list of a process's sockets apart from its handles; the
// checks of this count are skipped there, and those of openHandleCount
// made instead.
int openDescriptorCount() { return -1; }

int openHandleCount() {
    std::vector<HANDLE> handles;
    return ownHandles(&handles) ? static_cast<int>(handles.size()) : -1;
}

int openFileCount() {
    std::vector<HANDLE> handles;
    if (!ownHandles(&handles)) return -1;
    int n = 0;
    for (HANDLE h : handles) n += diskFileName(h).empty() ? 0 : 1;
    return n;
}

bool holdsFileNamed(const char* name) {
    std::vector<HANDLE> handles;
    if (!ownHandles(&handles)) return false;
    for (HANDLE h : handles) {
        if (diskFileName(h) == name) return true;
    }
    return false;
}

bool canTellOpenFiles() {
    std::vector<HANDLE> handles;
    return ownHandles(&handles);
}

DescriptorZeroFreed::DescriptorZeroFreed() = default;
DescriptorZeroFreed::~DescriptorZeroFreed() = default;

}  // namespace testsupport
