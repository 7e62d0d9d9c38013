// The zmquro library, loaded at run time by its file name as a terminal
// loads it, with the five functions looked up by their plain names.
#pragma once

#include <cstdint>
#include <string>

#include "zmquro.h"

namespace quroquery {

struct Library {
    void* module = nullptr;
    decltype(&QURO_InitInstance) init = nullptr;
    decltype(&QURO_ExitInstance) exit = nullptr;
    decltype(&QURO_GetSwitchList) getSwitchList = nullptr;
    decltype(&QURO_RestoralContext) restoralContext = nullptr;
    decltype(&QURO_GetErrorDescribe) getErrorDescribe = nullptr;

    // The code's text as the library gives it, converted to UTF-8.
    std::string describe(std::int32_t code) const;
};

// Loads `file` and looks up the five functions. On failure `why` says what
// went wrong in the loader's own words (dlerror(), or the Windows error
// text): a library it needs that is missing is named there.
bool loadLibrary(const std::string& file, Library* lib, std::string* why);

}  // namespace quroquery
