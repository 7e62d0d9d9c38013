// Loading the library and reading its error texts (see library.h).
#include "library.h"

#include <cstring>

#include "api/error_table.h"
#include "platform/platform.h"

namespace quroquery {

std::string Library::describe(std::int32_t code) const {
    char gbk[64];
    std::memset(gbk, 0, sizeof(gbk));
    getErrorDescribe(code, gbk, static_cast<std::int32_t>(sizeof(gbk)));
    const char* utf8 = zmq::errorTextUtf8OfGbk(gbk);
    return utf8 != nullptr ? utf8 : "(no description)";
}

namespace {

// Fn is deduced from the member that receives the pointer, so the cast follows the declaration in
// zmquro.h. Only the name is checked at run time, not the signature.
template <typename Fn>
bool lookUp(void* module, const char* name, Fn* fn) {
    *fn = reinterpret_cast<Fn>(plat::dynSymbol(module, name));
    return *fn != nullptr;
}

}  // namespace

bool loadLibrary(const std::string& file, Library* lib, std::string* why) {
    lib->module = plat::dynOpen(file.c_str());
    if (lib->module == nullptr) {
        char text[512];
        // Read at once, since a further loader call may replace the error text.
        plat::dynLastError(text, sizeof(text));
        *why = "cannot load " + file + ": " + text;
        return false;
    }
    struct Name {
        const char* name;
        bool found;
    } names[] = {
        {"QURO_InitInstance", lookUp(lib->module, "QURO_InitInstance", &lib->init)},
        {"QURO_ExitInstance", lookUp(lib->module, "QURO_ExitInstance", &lib->exit)},
        {"QURO_GetSwitchList", lookUp(lib->module, "QURO_GetSwitchList", &lib->getSwitchList)},
        {"QURO_RestoralContext",
         lookUp(lib->module, "QURO_RestoralContext", &lib->restoralContext)},
        {"QURO_GetErrorDescribe",
         lookUp(lib->module, "QURO_GetErrorDescribe", &lib->getErrorDescribe)},
    };
    // All lookups have already run in the initializer, and the first missing name in table order
    // is the one reported.
    for (const Name& n : names) {
        if (!n.found) {
            *why = "cannot load " + file + ": it exports no " + n.name + " (not a zmquro library?)";
            return false;
        }
    }
    return true;
}

}  // namespace quroquery
