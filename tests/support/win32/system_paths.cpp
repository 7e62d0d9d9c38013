#include <windows.h>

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

}  // namespace testsupport
