/*
 * Turns the lab's JSON into a Config, or into one error text that names the source and, for a
 * fault in the content, the place in the document. loadConfigFile reads a file and passes its text
 * to parseConfigText, which parses the JSON and hands the tree to parseConfig. There a fresh
 * Parser walks the tree, one method per kind of object, and faults leave it as exceptions that
 * parseConfig turns into false and a message. References from portals to gateways are collected on
 * the way and checked at the end, when the number of gateways is known.
 */
#include "lab/config.h"

#include <asio/ip/address.hpp>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "lab/fault_config.h"
#include "lab/json_path.h"

namespace qurolab {

using nlohmann::json;

namespace {

#ifndef ZMQURO_INITIAL_ANSWER_KEY
// Used when the build does not set the macro. A replacement should stay within kMaxKeyChars,
// because defaultInitialAnswerKey hands it out without passing through key().
#define ZMQURO_INITIAL_ANSWER_KEY "GLOWMIRDGLOWMIRDGLOWMIRD"
#endif

// The client copies the key into a 33-byte field, so longer texts could
// never match what it holds.
constexpr std::size_t kMaxKeyChars = 32;

// Every "{gw:N}" in a text the portal sends, checked once the gateway count
// is known.
struct GatewayRef {
    // Where the reference stands in the document, kept because the check runs after the walk, when
    // the node itself is gone.
    std::string path;
    long long index;
};

// Meant for a single parse: refs_ is never emptied, so a second document read by the same object
// would also be checked against the first one's references.
class Parser {
public:
    Config parse(const json& root) {
        ConfigNode top(root, "");
        // Names every key read below; a new key has to be added both here and where it is read.
        // The same goes for the other requireObject calls.
        top.requireObject({"initialAnswerKey", "portals", "gateways"});
        Config c;
        c.initialAnswerKey = defaultInitialAnswerKey();
        if (top.has("initialAnswerKey")) c.initialAnswerKey = key(top.at("initialAnswerKey"));
        if (top.has("gateways")) {
            ConfigNode list = top.at("gateways");
            if (!list.value().is_array()) list.fail("expected an array");
            for (std::size_t i = 0; i < list.value().size(); ++i) {
                c.gateways.push_back(gateway(list.element(i)));
            }
        }
        if (top.has("portals")) {
            ConfigNode list = top.at("portals");
            if (!list.value().is_array()) list.fail("expected an array");
            for (std::size_t i = 0; i < list.value().size(); ++i) {
                c.portals.push_back(portal(list.element(i)));
            }
        }
        // An empty array counts the same as a missing key. Either side alone is enough, so a lab
        // of gateways without portals is accepted.
        if (c.portals.empty() && c.gateways.empty()) {
            top.fail("no portals and no gateways: nothing to serve");
        }
        // Runs after both lists are read, so their order does not matter. With two gateways
        // defined, index 1 is the last one accepted and a reference to 2 is reported at its own
        // path.
        for (const auto& r : refs_) {
            if (r.index < 0 || static_cast<std::size_t>(r.index) >= c.gateways.size()) {
                throw ConfigError{r.path, "gateway " + std::to_string(r.index) +
                                              " is not defined (there are " +
                                              std::to_string(c.gateways.size()) + ")"};
            }
        }
        return c;
    }

private:
    static std::string key(const ConfigNode& n) {
        std::string k = n.text(kMaxKeyChars);
        if (k.empty()) n.fail("must not be empty");
        return k;
    }

    static void listenAddress(const ConfigNode& n, std::string* address, int* port) {
        // Both outputs are written only when their key is present; otherwise the defaults already
        // in the caller's struct stand.
        if (n.has("address")) {
            ConfigNode a = n.at("address");
            *address = a.text(64);
            // With an error code make_address reports a bad text without throwing, so the message
            // can carry the path of the address. It parses numeric addresses only and does not
            // resolve host names.
            asio::error_code ec;
            asio::ip::make_address(*address, ec);
            if (ec) a.fail("not a numeric IPv4 or IPv6 address");
        }
        if (n.has("port")) *port = static_cast<int>(n.at("port").integer(0, 65535));
    }

    // A text the portal sends: remember its "{gw:N}" references.
    std::string sentText(const ConfigNode& n, std::size_t maxLen = kMaxRawText) {
        // The text is returned with its references still in it; this method only checks their form
        // and records them. For "{gw:12}" pos is 0 and end is 6, so the two characters from
        // position 4, "12", are taken.
        std::string s = n.text(maxLen);
        std::size_t pos = 0;
        while ((pos = s.find("{gw:", pos)) != std::string::npos) {
            std::size_t end = s.find('}', pos);
            // Without a closing brace the length is 0, so the digits are empty and the test below
            // rejects the text.
            std::string digits = s.substr(pos + 4, end == std::string::npos ? 0 : end - pos - 4);
            bool ok = !digits.empty() && digits.size() <= 6 &&
                      digits.find_first_not_of("0123456789") == std::string::npos;
            // The lines after this rely on fail not returning: std::stoll needs at least one
            // digit, and the six-digit limit keeps its result in range.
            if (!ok) n.fail("\"{gw:\" must be followed by a gateway number and \"}\"");
            refs_.push_back({n.path(), std::stoll(digits)});
            // Continues at the closing brace, so further references in the same text are found
            // too.
            pos = end;
        }
        return s;
    }

    PortalConfig portal(const ConfigNode& n) {
        n.requireObject({"address", "port", "initialAnswerKey", "centers", "lookup", "fault"});
        PortalConfig p;
        listenAddress(n, &p.address, &p.port);
        if (n.has("initialAnswerKey")) p.initialAnswerKey = key(n.at("initialAnswerKey"));
        if (n.has("centers")) {
            ConfigNode m = n.at("centers");
            if (!m.value().is_object()) m.fail("expected an object of centre codes");
            // The keys are centre codes and are not checked here, unlike those of "lookup". Going
            // through member() rather than the iterator's value gives center() a node that can
            // report faults.
            for (auto it = m.value().begin(); it != m.value().end(); ++it) {
                p.centers[it.key()] = center(m.member(it.key()));
            }
        }
        if (n.has("lookup")) {
            ConfigNode m = n.at("lookup");
            if (!m.value().is_object()) m.fail("expected an object with keys \"6\" and \"8\"");
            for (auto it = m.value().begin(); it != m.value().end(); ++it) {
                if (it.key() != "6" && it.key() != "8") {
                    m.member(it.key()).fail("only the gateway types \"6\" and \"8\" are looked up");
                }
                // Lookup answers have the same shape as centre answers, so one method reads both.
                p.lookup[it.key()] = center(m.member(it.key()));
            }
        }
        if (n.has("fault")) p.fault = faultOf(n.at("fault"));
        return p;
    }

    CenterAnswer center(const ConfigNode& n) {
        n.requireObject({"answer", "gateways", "count", "strategy", "refuse"});
        CenterAnswer c;
        // Giving "answer" does not exclude the other fields: whatever is present is stored, and
        // the reader of CenterAnswer decides which one counts.
        if (n.has("answer")) c.raw = sentText(n.at("answer"));
        if (n.has("gateways")) {
            ConfigNode g = n.at("gateways");
            // A string is kept as the raw field text, so a list can be written that the array form
            // could not produce; only its gateway references are checked.
            if (g.value().is_string()) {
                c.rawList = sentText(g);
            } else if (g.value().is_array()) {
                for (std::size_t i = 0; i < g.value().size(); ++i) {
                    c.gateways.push_back(gatewayTokens(g.element(i)));
                }
            } else {
                g.fail("expected an array of gateways or the raw field text");
            }
        }
        if (n.has("count")) {
            // Not compared with the number of gateways listed, so a negative count or one that
            // disagrees with the list can be configured.
            c.count = n.at("count").integer(-(1LL << 62), 1LL << 62);
        }
        if (n.has("strategy")) c.strategy = strategy(n.at("strategy"));
        if (n.has("refuse")) {
            ConfigNode r = n.at("refuse");
            r.requireObject({"flag", "code", "text"});
            // The presence of the object is what makes it a refusal; an empty one refuses with the
            // default flag, code and text.
            c.refuse = true;
            if (r.has("flag")) c.refuseFlag = r.at("flag").text(64);
            if (r.has("code")) c.refuseCode = r.at("code").text(64);
            if (r.has("text")) c.refuseText = r.at("text").text(256);
            // Only the first character counts: "Yes" is rejected as much as "Y", while an empty
            // flag passes.
            if (!c.refuseFlag.empty() && c.refuseFlag[0] == 'Y') {
                r.at("flag").fail("a refusal flag must not begin with \"Y\"");
            }
        }
        return c;
    }

    GatewayTokens gatewayTokens(const ConfigNode& n) {
        GatewayTokens t;
        // Two forms: five ready-made texts stored as they are, or named fields from which the same
        // five are put together below.
        if (n.has("tokens")) {
            n.requireObject({"tokens"});
            ConfigNode list = n.at("tokens");
            // Exactly five, because the loop below reads elements 0 to 4 and fills one token with
            // each.
            if (!list.value().is_array() || list.value().size() != 5) {
                list.fail("expected an array of exactly 5 strings");
            }
            for (std::size_t i = 0; i < 5; ++i) t.tokens[i] = sentText(list.element(i), 256);
            return t;
        }
        n.requireObject({"address", "gateway", "aux", "value", "load", "key", "number", "extra"});
        // The two are equal when both keys are present and also when both are absent, so one
        // comparison rejects either mistake.
        if (n.has("address") == n.has("gateway")) {
            n.fail("give exactly one of \"address\" (\"host:port\") and \"gateway\" (a number)");
        }
        if (n.has("address")) {
            t.tokens[0] = sentText(n.at("address"), 256);
        } else {
            long long g = n.at("gateway").integer(0, 1 << 20);
            // The token is built here and does not pass through sentText, so its reference has to
            // be recorded by hand or an undefined gateway would go unnoticed.
            refs_.push_back({n.path() + ".gateway", g});
            t.tokens[0] = "{gw:" + std::to_string(g) + "}";
        }
        t.tokens[1] = n.has("aux") ? sentText(n.at("aux"), 256) : "lab:0";
        std::string value = n.has("value") ? n.at("value").numberText() : "0";
        std::string load = n.has("load") ? n.at("load").numberText() : "0";
        std::string skey = n.has("key") ? n.at("key").numberText() : "0";
        // Joins three numbers into one token, absent ones as "0": a value of 5 and a load of 2
        // without a key give "5#2#0".
        t.tokens[2] = value + "#" + load + "#" + skey;
        t.tokens[3] = n.has("number") ? n.at("number").numberText() : "0";
        t.tokens[4] = n.has("extra") ? sentText(n.at("extra"), 256) : "";
        return t;
    }

    std::string strategy(const ConfigNode& n) {
        // A string is taken as the finished text. The array form is flattened into one
        // comma-separated list: [[10,1],[20,3]] becomes "10,1,20,3", and an empty array gives an
        // empty text.
        if (n.value().is_string()) return sentText(n, 4096);
        if (!n.value().is_array()) n.fail("expected an array of [threshold, weight] pairs");
        std::string out;
        for (std::size_t i = 0; i < n.value().size(); ++i) {
            ConfigNode pair = n.element(i);
            if (!pair.value().is_array() || pair.value().size() != 2) {
                pair.fail("expected [threshold, weight]");
            }
            std::string threshold = pair.element(0).numberText();
            std::string weight = pair.element(1).numberText();
            // The text is empty only before the first pair, so the comma goes between pairs and
            // not in front.
            out += out.empty() ? "" : ",";
            out += threshold + "," + weight;
        }
        return out;
    }

    GatewayConfig gateway(const ConfigNode& n) {
        n.requireObject({"address", "port", "initialAnswerKey", "customers", "fault"});
        GatewayConfig g;
        listenAddress(n, &g.address, &g.port);
        if (n.has("initialAnswerKey")) g.initialAnswerKey = key(n.at("initialAnswerKey"));
        if (n.has("customers")) {
            ConfigNode m = n.at("customers");
            if (!m.value().is_object()) m.fail("expected an object of customer numbers");
            for (auto it = m.value().begin(); it != m.value().end(); ++it) {
                g.customers[it.key()] = customer(m.member(it.key()));
            }
        }
        if (n.has("fault")) g.fault = faultOf(n.at("fault"));
        return g;
    }

    // The texts here are read with text() and not sentText(), so a "{gw:N}" in them is neither
    // checked nor recorded as a reference.
    CustomerAnswer customer(const ConfigNode& n) {
        n.requireObject({"login", "loginCode", "loginText", "centerCode", "centerError",
                         "loginAnswer", "centerAnswer"});
        CustomerAnswer c;
        if (n.has("login")) {
            c.loginAccept = n.at("login").choice<bool>({{"accept", true}, {"refuse", false}});
        }
        if (n.has("loginCode")) c.loginCode = n.at("loginCode").text(64);
        if (n.has("loginText")) c.loginText = n.at("loginText").text(256);
        // Both keys would set the outcome of the same query, so the configuration has to choose
        // one; leaving out both keeps the defaults.
        if (n.has("centerCode") && n.has("centerError")) {
            n.fail("give at most one of \"centerCode\" and \"centerError\"");
        }
        if (n.has("centerCode")) c.centerCode = n.at("centerCode").text(256);
        if (n.has("centerError")) {
            ConfigNode e = n.at("centerError");
            e.requireObject({"code", "text"});
            if (e.has("code")) c.centerErrorCode = e.at("code").text(64);
            if (e.has("text")) c.centerErrorText = e.at("text").text(256);
        }
        if (n.has("loginAnswer")) c.loginAnswer = n.at("loginAnswer").text();
        if (n.has("centerAnswer")) c.centerAnswer = n.at("centerAnswer").text();
        return c;
    }

    // Filled by sentText and gatewayTokens during the walk, read once at the end of parse.
    std::vector<GatewayRef> refs_;
};

}  // namespace

const char* defaultInitialAnswerKey() { return ZMQURO_INITIAL_ANSWER_KEY; }

// *out is assigned only after the whole parse has succeeded, so on failure the caller's Config
// keeps its former content. *error is written only on failure.
bool parseConfig(const json& j, const std::string& source, Config* out, std::string* error) {
    try {
        *out = Parser().parse(j);
        return true;
    } catch (const ConfigError& e) {
        *error = source + ": " + e.path + ": " + e.what;
    } catch (const std::exception& e) {
        *error = source + ": " + e.what();
    }
    return false;
}

bool parseConfigText(const std::string& jsonText, const std::string& source, Config* out,
                     std::string* error) {
    // The last argument turns exceptions off: invalid text gives a discarded value, which has to
    // be tested before use.
    json j = json::parse(jsonText, nullptr, false);
    if (j.is_discarded()) {
        // Parse again with exceptions for the position of the fault.
        try {
            // The repeated parse is done for its exception text and costs time only for invalid
            // input.
            j = json::parse(jsonText);
        } catch (const json::exception& e) {
            // parse_error, and out_of_range for a number beyond a double.
            *error = source + ": not valid JSON: " + e.what();
            return false;
        }
    }
    return parseConfig(j, source, out, error);
}

bool loadConfigFile(const std::string& path, Config* out, std::string* error) {
    // Binary mode leaves line ends as they are, so byte positions in a parse error match the file.
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        *error = path + ": cannot be opened";
        return false;
    }
    std::ostringstream s;
    // An empty file inserts nothing and leaves s empty, which parseConfigText then rejects as
    // invalid JSON.
    s << f.rdbuf();
    return parseConfigText(s.str(), path, out, error);
}

}  // namespace qurolab
