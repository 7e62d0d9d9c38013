#include <windows.h>

#include "support/special_files.h"

namespace testsupport {

namespace {

// Wine, whose drive Z: is the host's root.
bool underWine() {
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

}  // namespace

std::vector<SpecialFile> specialFiles(const std::string& dir) {
    return {{"a device", "NUL"}, {"a directory", dir}};
}

std::string endlessRegularFile() { return ""; }

std::string unwritableDirectory() { return underWine() ? "Z:\\proc" : ""; }

}  // namespace testsupport
