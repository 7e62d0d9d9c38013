// The run log's file and directory on Windows (see log_file.h).
#include <windows.h>

#include <string>

#include "log_file.h"

namespace quroexplain {

namespace {

bool isMissingError(DWORD err) {
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ||
           err == ERROR_INVALID_NAME || err == ERROR_BAD_NETPATH;
}

}  // namespace

RegularFile::RegularFile(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        state_ = isMissingError(GetLastError()) ? LogFileState::Missing : LogFileState::Unreadable;
        return;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        state_ = LogFileState::NotRegular;
        return;
    }
    // Shared for everything, so that the library may go on writing and a
    // rotation may rename or delete the file meanwhile.
    HANDLE h =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        state_ = isMissingError(GetLastError()) ? LogFileState::Missing : LogFileState::Unreadable;
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    // A pipe or a device (NUL, CON, COM1) is not read.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        state_ = LogFileState::NotRegular;
        return;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) return;
    size_ = size.QuadPart > 0 ? static_cast<std::uint64_t>(size.QuadPart) : 0;
    state_ = LogFileState::Read;
}

RegularFile::~RegularFile() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

long RegularFile::readAt(std::uint64_t offset, char* buf, std::size_t len) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (ReadFile(reinterpret_cast<HANDLE>(handle_), buf, static_cast<DWORD>(len), &n, &at)) {
        return static_cast<long>(n);
    }
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

std::string directoryOf(const char* path) {
    const std::string p(path);
    const std::size_t sep = p.find_last_of("\\/:");
    if (sep == std::string::npos) return ".";
    // "C:\" and "C:" keep their separator: without it, "C:" names the
    // current directory of drive C, not its root.
    if (sep == 0 || p[sep] == ':' || (sep == 2 && p[1] == ':')) return p.substr(0, sep + 1);
    return p.substr(0, sep);
}

std::string absoluteDirectory(const std::string& directory) {
    char full[MAX_PATH * 2];
    const DWORD n = GetFullPathNameA(directory.c_str(), sizeof(full), full, nullptr);
    if (n == 0 || n >= sizeof(full)) return directory;
    return std::string(full, n);
}

DirectoryState probeDirectory(const std::string& directory) {
    const DWORD attributes = GetFileAttributesA(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return DirectoryState::Missing;
    }
    std::string stem = directory;
    if (stem.back() != '\\' && stem.back() != '/' && stem.back() != ':') stem += '\\';
    // A dot leads the name: no customer number holds one. Removed by the
    // system when its handle closes.
    stem += ".zmquro-explain-probe-" + std::to_string(GetCurrentProcessId());
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = stem + "-" + std::to_string(attempt);
        HANDLE h = CreateFileA(
            name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return DirectoryState::Writable;
        }
        const DWORD err = GetLastError();
        if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) {
            return DirectoryState::Unwritable;
        }
    }
    return DirectoryState::Unwritable;
}

}  // namespace quroexplain
