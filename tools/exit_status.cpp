// The classes of failure and their exit status (see exit_status.h).
#include "exit_status.h"

#include <cstdio>

#include "zmquro.h"

namespace quroquery {

// Reduces the library's error codes to a few exit classes and renders the table of those classes
// for --help. The switch and the table in exitStatusHelp are separate and kept in step by hand, so
// a new class needs both a case and a row. A code without a case falls to kExitOther, so a newly
// added library code still gets a status, only a vague one. Usage, load and start-up failures have
// no library code here.
ExitStatus exitStatusOf(std::int32_t code) {
    switch (code) {
        case 0:
            return kExitOk;
        case QURO_ERR_SOCKET:
        case QURO_ERR_KX_SEND:
        case QURO_ERR_KX_RECV:
        case QURO_ERR_REQ_SEND:
        case QURO_ERR_REQ_RECV:
        case QURO_ERR_CONNECT:
            return kExitConnection;
        case QURO_ERR_PROXY_CONNECT:
        case QURO_ERR_PROXY_DIALOGUE:
            return kExitProxy;
        case QURO_ERR_KX_ENCODE:
        case QURO_ERR_KX_DECODE:
        case QURO_ERR_REQ_ENCODE:
        case QURO_ERR_REQ_DECODE:
        case QURO_ERR_ANSWER_TOO_LONG:
            return kExitMismatch;
        case QURO_ERR_PORTAL_REFUSED:
        case QURO_ERR_CENTER_DISABLED:
        case QURO_ERR_LOGIN_REFUSED:
        case QURO_ERR_NO_CENTER_CODE:
        case QURO_ERR_NO_LOOKUP_GATEWAY:
        case QURO_ERR_NO_GATEWAYS:
            return kExitRefused;
        // Reached when explainFailure found no more telling code to pass in, or when the
        // centre-code file could not be written.
        case QURO_ERR_CENTER_CODE:
            return kExitCenterCode;
        default:
            return kExitOther;
    }
}

std::string exitStatusHelp() {
    struct Line {
        ExitStatus status;
        const char* text;
    };
    static const Line kLines[] = {
        {kExitOk, "success"},
        {kExitOther, "another error code (a caller or library fault)"},
        {kExitUsage, "usage: a bad option or value"},
        {kExitNoLibrary, "the library, or a library it needs, cannot be loaded"},
        {kExitStartUp, "start-up failed (QURO_InitInstance)"},
        {kExitConnection, "connection: no portal or gateway reached, or it broke off"},
        {kExitProxy, "proxy: not reached, or it refused (user, password, rules)"},
        {kExitMismatch, "key exchange or answer not understood (initial key, codec)"},
        {kExitRefused, "refused: customer or centre refused or disabled, no gateway"},
        {kExitCenterCode, "no centre code, for a reason the run log does not name"},
    };
    std::string out = "Exit status:\n";
    for (const Line& l : kLines) {
        // snprintf cuts a row at 127 characters, and the newline would be lost with the tail, so
        // help texts must stay short.
        char row[128];
        std::snprintf(row, sizeof(row), "  %d  %s\n", static_cast<int>(l.status), l.text);
        out += row;
    }
    return out;
}

}  // namespace quroquery
