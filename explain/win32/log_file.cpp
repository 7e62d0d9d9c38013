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

bool isSeparator(char c) { return c == '\\' || c == '/'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether `name`, up to its first dot and without trailing blanks, is one
// Windows reserves for a device in every directory: "NUL", "nul.txt" and
// "COM1 " are devices, in any case.
bool isReservedName(const std::string& name) {
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = upper(c);
    static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* n : kNames) {
        if (stem == n) return true;
    }
    const bool port =
        stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0);
    return port && stem[3] >= '0' && stem[3] <= '9';
}

// Whether the namespace prefix "\\?\" or "\??\" at the start of `path` is
// followed by a drive ("\\?\C:\..."): the long form of a file's path.
bool namesADriveAfterPrefix(const std::string& path) {
    return path.size() >= 7 &&
           ((path[4] >= 'A' && path[4] <= 'Z') || (path[4] >= 'a' && path[4] <= 'z')) &&
           path[5] == ':' && isSeparator(path[6]);
}

// Whether `path` names a device or a pipe by its form alone: the device
// namespaces ("\\.\"; "\\?\" and "\??\" unless a drive follows, either
// separator), a pipe share ("\\HOST\pipe\..."), or a reserved name as its
// last part. Such a name is refused before the system is asked anything of
// it: opening one acts on the device (opening \\.\pipe\NAME connects to
// the pipe's server).
bool namesADevice(const std::string& path) {
    const bool twoSeparators = path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
    if (path.size() >= 4 && isSeparator(path[3])) {
        if (twoSeparators && path[2] == '.') return true;
        const bool prefix = (twoSeparators && path[2] == '?') ||
                            (isSeparator(path[0]) && path[1] == '?' && path[2] == '?');
        if (prefix && !namesADriveAfterPrefix(path)) return true;
    }
    if (twoSeparators) {
        const std::size_t host = path.find_first_of("\\/", 2);
        if (host != std::string::npos) {
            std::string share = path.substr(host + 1, 5);
            for (char& c : share) c = upper(c);
            if (share.compare(0, 4, "PIPE") == 0 && (share.size() == 4 || isSeparator(share[4]))) {
                return true;
            }
        }
    }
    const std::size_t last = path.find_last_of("\\/:");
    return isReservedName(last == std::string::npos ? path : path.substr(last + 1));
}

}  // namespace

RegularFile::RegularFile(const char* path) {
    if (namesADevice(path)) {
        state_ = LogFileState::NotRegular;
        return;
    }
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        state_ = isMissingError(GetLastError()) ? LogFileState::Missing : LogFileState::Unreadable;
        return;
    }
    // Only a plain file is opened: not a directory, nor what the system
    // says is a device.
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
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
    // A pipe or a device the name did not show (the name may have changed
    // hands since it was looked at) is not read.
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
