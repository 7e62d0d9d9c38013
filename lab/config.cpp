#include "lab/config.h"

#include <asio/ip/address.hpp>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

namespace qurolab {

using nlohmann::json;

namespace {

#ifndef ZMQURO_INITIAL_ANSWER_KEY
#define ZMQURO_INITIAL_ANSWER_KEY "GLOWMIRDGLOWMIRDGLOWMIRD"
#endif

// The client copies the key into a 33-byte field, so longer texts could
// never match what it holds.
constexpr std::size_t kMaxKeyChars = 32;
// Raw records may exceed one answer frame on purpose (oversize tests), but
// stay far below anything that could exhaust memory.
constexpr std::size_t kMaxRawText = 65536;
constexpr int kMaxDelayMs = 600000;
// Enough for every byte of the largest frame to go in a write of its own.
constexpr int kMaxPieces = 4096;

// Thrown inside this file only; the public functions turn it into text.
struct ConfigError {
    std::string path;
    std::string what;
};

std::string quoteKey(const std::string& k) {
    return "[" + json(k).dump() + "]";
}

// A JSON value together with its key path, for error texts.
class Node {
  public:
    Node(const json& j, std::string path) : j_(j), path_(std::move(path)) {}

    const json& value() const { return j_; }
    const std::string& path() const { return path_; }

    [[noreturn]] void fail(const std::string& what) const {
        throw ConfigError{path_.empty() ? "(top level)" : path_, what};
    }

    void requireObject(std::initializer_list<const char*> allowed) const {
        if (!j_.is_object())
            fail("expected an object");
        for (auto it = j_.begin(); it != j_.end(); ++it) {
            bool known = false;
            for (const char* k : allowed) known = known || it.key() == k;
            if (!known)
                Node(it.value(), join(it.key())).fail("unknown key");
        }
    }
    bool has(const char* key) const { return j_.is_object() && j_.contains(key); }
    Node at(const char* key) const { return Node(j_.at(key), join(key)); }
    Node element(std::size_t i) const {
        return Node(j_.at(i), path_ + "[" + std::to_string(i) + "]");
    }
    Node member(const std::string& key) const { return Node(j_.at(key), path_ + quoteKey(key)); }

    std::string text(std::size_t maxLen = kMaxRawText) const {
        if (!j_.is_string())
            fail("expected a string");
        const auto& s = j_.get_ref<const std::string&>();
        if (s.size() > maxLen)
            fail("longer than " + std::to_string(maxLen) + " characters");
        return s;
    }
    long long integer(long long lo, long long hi) const {
        long long v = 0;
        if (j_.is_number_integer()) {
            if (j_.is_number_unsigned() && j_.get<unsigned long long>() > 0x7fffffffffffffffULL) {
                fail("out of range");
            }
            v = j_.get<long long>();
        } else {
            fail("expected an integer");
        }
        if (v < lo || v > hi) {
            fail("expected an integer " + std::to_string(lo) + ".." + std::to_string(hi));
        }
        return v;
    }
    bool boolean() const {
        if (!j_.is_boolean())
            fail("expected true or false");
        return j_.get<bool>();
    }
    // A number as the text the portal puts on the wire: integers in
    // decimal, fractions in their shortest round-trip form.
    std::string numberText() const {
        if (j_.is_number_integer())
            return j_.dump();
        if (j_.is_number_float())
            return j_.dump();
        fail("expected a number");
    }
    template <class E>
    E choice(std::initializer_list<std::pair<const char*, E>> options) const {
        std::string s = text(64);
        std::string names;
        for (const auto& o : options) {
            if (s == o.first)
                return o.second;
            names += names.empty() ? "" : ", ";
            names += std::string("\"") + o.first + "\"";
        }
        fail("expected one of " + names);
    }

  private:
    std::string join(const std::string& key) const {
        return path_.empty() ? key : path_ + "." + key;
    }

    const json& j_;
    std::string path_;
};

// Every "{gw:N}" in a text the portal sends, checked once the gateway count
// is known.
struct GatewayRef {
    std::string path;
    long long index;
};

class Parser {
  public:
    Config parse(const json& root) {
        Node top(root, "");
        top.requireObject({"initialAnswerKey", "portals", "gateways"});
        Config c;
        c.initialAnswerKey = defaultInitialAnswerKey();
        if (top.has("initialAnswerKey"))
            c.initialAnswerKey = key(top.at("initialAnswerKey"));
        if (top.has("gateways")) {
            Node list = top.at("gateways");
            if (!list.value().is_array())
                list.fail("expected an array");
            for (std::size_t i = 0; i < list.value().size(); ++i) {
                c.gateways.push_back(gateway(list.element(i)));
            }
        }
        if (top.has("portals")) {
            Node list = top.at("portals");
            if (!list.value().is_array())
                list.fail("expected an array");
            for (std::size_t i = 0; i < list.value().size(); ++i) {
                c.portals.push_back(portal(list.element(i)));
            }
        }
        if (c.portals.empty() && c.gateways.empty()) {
            top.fail("no portals and no gateways: nothing to serve");
        }
        for (const auto& r : refs_) {
            if (r.index < 0 || static_cast<std::size_t>(r.index) >= c.gateways.size()) {
                throw ConfigError{r.path, "gateway " + std::to_string(r.index) +
                                              " is not defined (there are " +
                                              std::to_string(c.gateways.size()) + ")"};
            }
        }
        return c;
    }

    Fault fault(const Node& n) {
        n.requireObject({"listen", "close", "delayKeyMs", "delayAnswerMs", "splitPieces",
                         "splitPauseMs", "splitKey", "keyFrame", "answerFrame", "wrongKey",
                         "onRequest"});
        Fault f;
        using F = Fault;
        if (n.has("listen")) {
            f.listen = n.at("listen").choice<F::Listen>({{"normal", F::Listen::Normal},
                                                         {"refuse", F::Listen::Refuse},
                                                         {"blackhole", F::Listen::Blackhole}});
        }
        if (n.has("close")) {
            f.close = n.at("close").choice<F::Close>({{"none", F::Close::None},
                                                      {"afterAccept", F::Close::AfterAccept},
                                                      {"afterKey", F::Close::AfterKey},
                                                      {"midAnswer", F::Close::MidAnswer}});
        }
        if (n.has("delayKeyMs"))
            f.delayKeyMs = ms(n.at("delayKeyMs"));
        if (n.has("delayAnswerMs"))
            f.delayAnswerMs = ms(n.at("delayAnswerMs"));
        if (n.has("splitPieces")) {
            f.splitPieces = static_cast<int>(n.at("splitPieces").integer(1, kMaxPieces));
        }
        if (n.has("splitPauseMs"))
            f.splitPauseMs = ms(n.at("splitPauseMs"));
        if (n.has("splitKey"))
            f.splitKey = n.at("splitKey").boolean();
        if (n.has("keyFrame")) {
            f.keyFrame = n.at("keyFrame")
                             .choice<F::Frame>({{"normal", F::Frame::Normal},
                                                {"garbage", F::Frame::Garbage},
                                                {"tamper", F::Frame::Tamper}});
        }
        if (n.has("answerFrame")) {
            f.answerFrame = n.at("answerFrame")
                                .choice<F::Frame>({{"normal", F::Frame::Normal},
                                                   {"oversize", F::Frame::Oversize},
                                                   {"garbage", F::Frame::Garbage},
                                                   {"tamper", F::Frame::Tamper}});
        }
        if (n.has("wrongKey"))
            f.wrongKey = n.at("wrongKey").boolean();
        if (n.has("onRequest"))
            f.onRequest = static_cast<int>(n.at("onRequest").integer(0, 1 << 30));
        return f;
    }

  private:
    static int ms(const Node& n) { return static_cast<int>(n.integer(0, kMaxDelayMs)); }

    static std::string key(const Node& n) {
        std::string k = n.text(kMaxKeyChars);
        if (k.empty())
            n.fail("must not be empty");
        return k;
    }

    static void listenAddress(const Node& n, std::string* address, int* port) {
        if (n.has("address")) {
            Node a = n.at("address");
            *address = a.text(64);
            asio::error_code ec;
            asio::ip::make_address(*address, ec);
            if (ec)
                a.fail("not a numeric IPv4 or IPv6 address");
        }
        if (n.has("port"))
            *port = static_cast<int>(n.at("port").integer(0, 65535));
    }

    // A text the portal sends: remember its "{gw:N}" references.
    std::string sentText(const Node& n, std::size_t maxLen = kMaxRawText) {
        std::string s = n.text(maxLen);
        std::size_t pos = 0;
        while ((pos = s.find("{gw:", pos)) != std::string::npos) {
            std::size_t end = s.find('}', pos);
            std::string digits = s.substr(pos + 4, end == std::string::npos ? 0 : end - pos - 4);
            bool ok = !digits.empty() && digits.size() <= 6 &&
                      digits.find_first_not_of("0123456789") == std::string::npos;
            if (!ok)
                n.fail("\"{gw:\" must be followed by a gateway number and \"}\"");
            refs_.push_back({n.path(), std::stoll(digits)});
            pos = end;
        }
        return s;
    }

    PortalConfig portal(const Node& n) {
        n.requireObject({"address", "port", "initialAnswerKey", "centers", "lookup", "fault"});
        PortalConfig p;
        listenAddress(n, &p.address, &p.port);
        if (n.has("initialAnswerKey"))
            p.initialAnswerKey = key(n.at("initialAnswerKey"));
        if (n.has("centers")) {
            Node m = n.at("centers");
            if (!m.value().is_object())
                m.fail("expected an object of centre codes");
            for (auto it = m.value().begin(); it != m.value().end(); ++it) {
                p.centers[it.key()] = center(m.member(it.key()));
            }
        }
        if (n.has("lookup")) {
            Node m = n.at("lookup");
            if (!m.value().is_object())
                m.fail("expected an object with keys \"6\" and \"8\"");
            for (auto it = m.value().begin(); it != m.value().end(); ++it) {
                if (it.key() != "6" && it.key() != "8") {
                    m.member(it.key()).fail("only the gateway types \"6\" and \"8\" are looked up");
                }
                p.lookup[it.key()] = center(m.member(it.key()));
            }
        }
        if (n.has("fault"))
            p.fault = fault(n.at("fault"));
        return p;
    }

    CenterAnswer center(const Node& n) {
        n.requireObject({"answer", "gateways", "count", "strategy", "refuse"});
        CenterAnswer c;
        if (n.has("answer"))
            c.raw = sentText(n.at("answer"));
        if (n.has("gateways")) {
            Node g = n.at("gateways");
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
            c.count = n.at("count").integer(-(1LL << 62), 1LL << 62);
        }
        if (n.has("strategy"))
            c.strategy = strategy(n.at("strategy"));
        if (n.has("refuse")) {
            Node r = n.at("refuse");
            r.requireObject({"flag", "code", "text"});
            c.refuse = true;
            if (r.has("flag"))
                c.refuseFlag = r.at("flag").text(64);
            if (r.has("code"))
                c.refuseCode = r.at("code").text(64);
            if (r.has("text"))
                c.refuseText = r.at("text").text(256);
            if (!c.refuseFlag.empty() && c.refuseFlag[0] == 'Y') {
                r.at("flag").fail("a refusal flag must not begin with \"Y\"");
            }
        }
        return c;
    }

    GatewayTokens gatewayTokens(const Node& n) {
        GatewayTokens t;
        if (n.has("tokens")) {
            n.requireObject({"tokens"});
            Node list = n.at("tokens");
            if (!list.value().is_array() || list.value().size() != 5) {
                list.fail("expected an array of exactly 5 strings");
            }
            for (std::size_t i = 0; i < 5; ++i) t.tokens[i] = sentText(list.element(i), 256);
            return t;
        }
        n.requireObject({"address", "gateway", "aux", "value", "load", "key", "number", "extra"});
        if (n.has("address") == n.has("gateway")) {
            n.fail("give exactly one of \"address\" (\"host:port\") and \"gateway\" (a number)");
        }
        if (n.has("address")) {
            t.tokens[0] = sentText(n.at("address"), 256);
        } else {
            long long g = n.at("gateway").integer(0, 1 << 20);
            refs_.push_back({n.path() + ".gateway", g});
            t.tokens[0] = "{gw:" + std::to_string(g) + "}";
        }
        t.tokens[1] = n.has("aux") ? sentText(n.at("aux"), 256) : "lab:0";
        std::string value = n.has("value") ? n.at("value").numberText() : "0";
        std::string load = n.has("load") ? n.at("load").numberText() : "0";
        std::string skey = n.has("key") ? n.at("key").numberText() : "0";
        t.tokens[2] = value + "#" + load + "#" + skey;
        t.tokens[3] = n.has("number") ? n.at("number").numberText() : "0";
        t.tokens[4] = n.has("extra") ? sentText(n.at("extra"), 256) : "";
        return t;
    }

    std::string strategy(const Node& n) {
        if (n.value().is_string())
            return sentText(n, 4096);
        if (!n.value().is_array())
            n.fail("expected an array of [threshold, weight] pairs");
        std::string out;
        for (std::size_t i = 0; i < n.value().size(); ++i) {
            Node pair = n.element(i);
            if (!pair.value().is_array() || pair.value().size() != 2) {
                pair.fail("expected [threshold, weight]");
            }
            std::string threshold = pair.element(0).numberText();
            std::string weight = pair.element(1).numberText();
            out += out.empty() ? "" : ",";
            out += threshold + "," + weight;
        }
        return out;
    }

    GatewayConfig gateway(const Node& n) {
        n.requireObject({"address", "port", "initialAnswerKey", "customers", "fault"});
        GatewayConfig g;
        listenAddress(n, &g.address, &g.port);
        if (n.has("initialAnswerKey"))
            g.initialAnswerKey = key(n.at("initialAnswerKey"));
        if (n.has("customers")) {
            Node m = n.at("customers");
            if (!m.value().is_object())
                m.fail("expected an object of customer numbers");
            for (auto it = m.value().begin(); it != m.value().end(); ++it) {
                g.customers[it.key()] = customer(m.member(it.key()));
            }
        }
        if (n.has("fault"))
            g.fault = fault(n.at("fault"));
        return g;
    }

    CustomerAnswer customer(const Node& n) {
        n.requireObject({"login", "loginCode", "loginText", "centerCode", "centerError",
                         "loginAnswer", "centerAnswer"});
        CustomerAnswer c;
        if (n.has("login")) {
            c.loginAccept = n.at("login").choice<bool>({{"accept", true}, {"refuse", false}});
        }
        if (n.has("loginCode"))
            c.loginCode = n.at("loginCode").text(64);
        if (n.has("loginText"))
            c.loginText = n.at("loginText").text(256);
        if (n.has("centerCode") && n.has("centerError")) {
            n.fail("give at most one of \"centerCode\" and \"centerError\"");
        }
        if (n.has("centerCode"))
            c.centerCode = n.at("centerCode").text(256);
        if (n.has("centerError")) {
            Node e = n.at("centerError");
            e.requireObject({"code", "text"});
            if (e.has("code"))
                c.centerErrorCode = e.at("code").text(64);
            if (e.has("text"))
                c.centerErrorText = e.at("text").text(256);
        }
        if (n.has("loginAnswer"))
            c.loginAnswer = n.at("loginAnswer").text();
        if (n.has("centerAnswer"))
            c.centerAnswer = n.at("centerAnswer").text();
        return c;
    }

    std::vector<GatewayRef> refs_;
};

}  // namespace

const char* defaultInitialAnswerKey() {
    return ZMQURO_INITIAL_ANSWER_KEY;
}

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
    json j = json::parse(jsonText, nullptr, false);
    if (j.is_discarded()) {
        // Parse again with exceptions for the position of the fault.
        try {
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
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        *error = path + ": cannot be opened";
        return false;
    }
    std::ostringstream s;
    s << f.rdbuf();
    return parseConfigText(s.str(), path, out, error);
}

bool parseFault(const json& j, const std::string& source, Fault* out, std::string* error) {
    try {
        *out = Parser().fault(Node(j, source));
        return true;
    } catch (const ConfigError& e) {
        *error = e.path + ": " + e.what;
    } catch (const std::exception& e) {
        *error = source + ": " + e.what();
    }
    return false;
}

}  // namespace qurolab
