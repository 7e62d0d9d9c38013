// The lab's scenario: which portals and gateways to host, what each answers,
// and which faults each listener shows. Loaded from JSON (a file for the
// binary, a control command for remote tests); docs/lab.md describes every
// key. Parsing never throws past these functions: a bad scenario gives false
// and an error text that names the source and the offending key.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lab/fault.h"

namespace qurolab {

// One gateway of a portal's list: the five tokens of field 17. A token text
// may hold "{gw:N}", replaced by the bound address of the lab's gateway N.
struct GatewayTokens {
    std::string tokens[5];
};

// What a portal answers for one trading centre (or for one lookup type).
struct CenterAnswer {
    std::optional<std::string> raw;  // the whole answer record, verbatim
    std::vector<GatewayTokens> gateways;
    std::optional<std::string> rawList;  // field 17 verbatim
    std::optional<long long> count;      // field 16; default: gateways.size()
    std::string strategy;                // field 20, already joined
    bool refuse = false;
    std::string refuseFlag = "N";  // field 4 on a refusal
    std::string refuseCode;        // field 5 on a refusal
    std::string refuseText;        // field 6 on a refusal
};

struct PortalConfig {
    std::string address = "127.0.0.1";
    int port = 0;
    std::optional<std::string> initialAnswerKey;
    std::map<std::string, CenterAnswer> centers;  // key "*": any other centre
    std::map<std::string, CenterAnswer> lookup;   // keys "6" and "8"
    Fault fault;
};

// What a gateway answers for one customer.
struct CustomerAnswer {
    bool loginAccept = true;
    std::string loginCode = "-1";
    std::string loginText = "login refused";
    std::optional<std::string> centerCode;
    std::string centerErrorCode = "-1";
    std::string centerErrorText = "no centre code";
    std::optional<std::string> loginAnswer;   // raw record
    std::optional<std::string> centerAnswer;  // raw record
};

struct GatewayConfig {
    std::string address = "127.0.0.1";
    int port = 0;
    std::optional<std::string> initialAnswerKey;
    std::map<std::string, CustomerAnswer> customers;  // key "*": any other customer
    Fault fault;
};

struct Config {
    std::string initialAnswerKey;  // the build's default unless the scenario sets one
    std::vector<PortalConfig> portals;
    std::vector<GatewayConfig> gateways;
};

// The initial key the lab assumes when a scenario names none.
const char* defaultInitialAnswerKey();

// `source` names the input in error texts (a file name, or "config"); an
// error reads "SOURCE: KEY: what is wrong", KEY written as a path such as
// portals[0].centers["01"].count.
bool parseConfig(const nlohmann::json& j, const std::string& source, Config* out,
                 std::string* error);
bool parseConfigText(const std::string& jsonText, const std::string& source, Config* out,
                     std::string* error);
bool loadConfigFile(const std::string& path, Config* out, std::string* error);
// A fault object as in a listener's "fault" key; `source` prefixes errors.
bool parseFault(const nlohmann::json& j, const std::string& source, Fault* out, std::string* error);

}  // namespace qurolab
