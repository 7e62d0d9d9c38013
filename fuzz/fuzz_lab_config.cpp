// quro-lab's scenario loader (qurolab::parseConfigText) on arbitrary text,
// as a scenario file or a control-mode "load" command delivers it. The
// loader must never throw past its boundary or crash, and what it accepts
// must keep the limits the lab's servers rely on.
//
// Input: the scenario text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "lab/config.h"

namespace {

using fuzzin::check;

void checkFault(const qurolab::Fault& f) {
    check(f.splitPieces >= 1 && f.splitPieces <= 4096);
    check(f.delayKeyMs >= 0 && f.delayAnswerMs >= 0 && f.splitPauseMs >= 0);
    check(f.onRequest >= 0);
}

void checkListener(const std::string& address, int port, const qurolab::Fault& fault) {
    check(!address.empty());
    check(port >= 0 && port <= 65535);
    checkFault(fault);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    qurolab::Config config;
    std::string error;
    bool ok = false;
    try {
        ok = qurolab::parseConfigText(text, "fuzz", &config, &error);
    } catch (...) {
        std::abort();  // nothing may escape the loader
    }
    if (!ok) {
        check(error.rfind("fuzz", 0) == 0);
        return 0;
    }
    check(!config.portals.empty() || !config.gateways.empty());
    check(!config.initialAnswerKey.empty() && config.initialAnswerKey.size() <= 32);
    for (const qurolab::PortalConfig& p : config.portals) {
        checkListener(p.address, p.port, p.fault);
        for (const auto& c : p.centers) {
            if (c.second.refuse) check(c.second.refuseFlag.rfind("Y", 0) != 0);
        }
    }
    for (const qurolab::GatewayConfig& g : config.gateways)
        checkListener(g.address, g.port, g.fault);
    return 0;
}
