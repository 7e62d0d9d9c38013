// Printing results and errors (see output.h).
#include "output.h"

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "api/error_table.h"
#include "explain/code_words.h"
#include "explain/peer_text.h"
#include "query_args.h"
#include "terminal_text.h"

namespace quroquery {

using quroexplain::hexCode;
using quroexplain::shownText;

namespace {

using Json = nlohmann::ordered_json;

bool g_utf8Terminal = true;

// Valid UTF-8 whatever a text holds (the replacement character for what is
// not), ASCII alone where the terminal is not UTF-8.
void printJson(const Json& j) {
    std::printf("%s\n", j.dump(2, ' ', !g_utf8Terminal, Json::error_handler_t::replace).c_str());
}

}  // namespace

void chooseTerminal(bool utf8) { g_utf8Terminal = utf8; }

std::string shown(const std::string& text) { return terminalText(text, g_utf8Terminal); }

void printError(const std::string& text) {
    std::fprintf(stderr, "quro-query: %s\n", shown(text).c_str());
}

void printNote(const std::string& text) { std::fprintf(stderr, "%s\n", shown(text).c_str()); }

void printGateways(const Options& o, const SwitchList& list) {
    const int n =
        list.number < 0 ? 0 : (list.number > QURO_MAX_ADDRS ? QURO_MAX_ADDRS : list.number);
    std::vector<std::string> addrs;
    for (int i = 0; i < n; ++i) {
        // The addresses a portal listed: its bytes, shown as peer text.
        addrs.push_back(shownText(std::string_view(
            list.entry[i].addr, strnlen(list.entry[i].addr, sizeof(list.entry[i].addr)))));
    }
    if (o.json) {
        Json gateways = Json::array();
        for (int i = 0; i < n; ++i) {
            gateways.push_back(
                {{"address", addrs[static_cast<std::size_t>(i)]}, {"port", list.entry[i].port}});
        }
        Json j;
        j["customer"] = o.customer;
        j["type"] = o.type;
        j["family"] = o.ipv6 ? "ipv6" : "ipv4";
        j["result"] = 0;
        j["gateways"] = gateways;
        printJson(j);
        return;
    }
    for (std::string& a : addrs) a = shown(a);
    std::size_t width = std::strlen("address");
    for (const std::string& a : addrs) width = a.size() > width ? a.size() : width;
    std::printf("%2s  %-*s  %5s\n", "#", static_cast<int>(width), "address", "port");
    for (int i = 0; i < n; ++i) {
        std::printf("%2d  %-*s  %5d\n", i + 1, static_cast<int>(width),
                    addrs[static_cast<std::size_t>(i)].c_str(), list.entry[i].port);
    }
}

void printCenterCode(const Options& o, const std::string& fileBytes) {
    // The file holds what a gateway gave, GBK or not.
    const std::string code = shownText(fileBytes);
    if (o.json) {
        printJson(Json{{"customer", o.customer}, {"result", 0}, {"centerCode", code}});
    } else {
        std::printf("centre code of customer %s: %s\n", o.customer.c_str(), shown(code).c_str());
    }
}

void printUnsaved(const Options& o, const std::string& why, int exitStatus) {
    printError("QURO_RestoralContext returned 0, but " + why);
    if (!o.json) return;
    Json j;
    j["customer"] = o.customer;
    j["result"] = 0;
    j["error"] = {{"call", "QURO_RestoralContext"}, {"text", why}, {"exitStatus", exitStatus}};
    printJson(j);
}

void printFailure(const Options& o, const char* call, std::int32_t code, const std::string& text,
                  const std::vector<std::string>& explanation, int exitStatus) {
    printError(std::string(call) + " failed: " + hexCode(code) + " " + text);
    for (const std::string& line : explanation) printError(line);
    if (!o.json) return;
    Json j;
    j["customer"] = o.customer;
    j["result"] = code;
    j["error"] = {{"call", call}, {"code", hexCode(code)},    {"name", zmq::errorName(code)},
                  {"text", text}, {"exitStatus", exitStatus}, {"explanation", explanation}};
    printJson(j);
}

}  // namespace quroquery
