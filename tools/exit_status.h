// quro-query's exit status: one number per class of failure, so a script
// can tell a typo from a dead portal from a refused customer without
// reading the text. The same table gives the lines of --help.
#pragma once

#include <cstdint>
#include <string>

namespace quroquery {

enum ExitStatus : int {
    kExitOk = 0,
    kExitOther = 1,       // a caller or library fault (0x1004, 0x1010, 0x1018, 0x101A, ...)
    kExitUsage = 2,       // a bad option or value
    kExitNoLibrary = 3,   // the library (or one it needs) cannot be loaded
    kExitStartUp = 4,     // QURO_InitInstance failed
    kExitConnection = 5,  // no portal or gateway reached, or one broke off
    kExitProxy = 6,       // the proxy cannot be reached or refused
    kExitMismatch = 7,    // key exchange or answer not understood
    kExitRefused = 8,     // a portal or gateway refused the customer or centre
    kExitCenterCode = 9,  // no centre code, for no reason the run log names
};

// The class of a non-zero code of QURO_GetSwitchList or QURO_RestoralContext.
// 0x100F is the centre-code class: the caller reclassifies it by its cause
// when the run log names one.
ExitStatus exitStatusOf(std::int32_t code);

// The "Exit status:" block of --help, one line per status.
std::string exitStatusHelp();

}  // namespace quroquery
