#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/resources.h"

namespace testsupport {

namespace {

// NtQuerySystemInformation's SystemHandleInformation (16): every handle of
// the system, with the process that holds it. GetProcessHandleCount would
// be the plain way, but Wine answers it with 0 whatever the process holds.
struct HandleEntry {
    ULONG process;
    UCHAR type;
    UCHAR flags;
    USHORT handle;
    PVOID object;
    ACCESS_MASK access;
};
struct HandleList {
    ULONG count;
    HandleEntry entries[1];
};
using QueryFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
constexpr ULONG kSystemHandleInformation = 16;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004L);

// This process's handles; false when the system does not list them.
bool ownHandles(std::vector<HANDLE>* out) {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr) return false;
    // Through void*, the way every looked-up entry point is taken.
    const auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")));
    if (query == nullptr) return false;
    std::vector<char> buf(1 << 16);
    for (;;) {
        ULONG need = 0;
        const LONG st =
            query(kSystemHandleInformation, buf.data(), static_cast<ULONG>(buf.size()), &need);
        if (st == kInfoLengthMismatch && buf.size() < (1u << 28)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (st != 0) return false;
        break;
    }
    const auto* list = reinterpret_cast<const HandleList*>(buf.data());
    const ULONG self = GetCurrentProcessId();
    out->clear();
    for (ULONG i = 0; i < list->count; ++i) {
        if (list->entries[i].process == self) {
            out->push_back(
                reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(list->entries[i].handle)));
        }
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
