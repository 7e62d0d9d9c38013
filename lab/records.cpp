#include "lab/records.h"

namespace qurolab {

namespace {

// A request of the library has at most 14 fields; more only pass through.
constexpr std::size_t kMaxRequestFields = 32;
// Request texts are echoed into answers; a hostile one is cut here.
constexpr std::size_t kMaxEcho = 64;

// portalReply writes index 20, so a smaller size would put that write outside the vector.
constexpr std::size_t kPortalFields = 21;  // 0..20
constexpr std::size_t kGatewayFields = 6;  // 0..5

// A missing field reads as empty, so a short request fails the comparisons below instead of
// indexing past the end.
std::string field(const std::vector<std::string>& f, std::size_t i) {
    return i < f.size() ? f[i] : std::string();
}

std::string echo(const std::string& s) { return s.substr(0, kMaxEcho); }

// An exact key wins over the "*" entry, and null means neither exists. The pointer refers into the
// map, so it is usable only while that entry lives.
template <class T>
const T* findWithDefault(const std::map<std::string, T>& m, const std::string& key) {
    auto it = m.find(key);
    if (it == m.end()) it = m.find("*");
    return it == m.end() ? nullptr : &it->second;
}

std::string portalRefusal(const std::string& fn, const std::string& cust, const std::string& centre,
                          const std::string& flag, const std::string& code,
                          const std::string& text) {
    std::vector<std::string> f(kPortalFields);
    f[0] = "A";
    f[1] = fn;
    f[2] = cust;
    f[3] = centre;
    f[4] = flag;
    f[5] = code;
    f[6] = text;
    f[16] = "0";
    return joinRecord(f);
}

std::string gatewayRecord(const std::string& fn, const std::string& cust, bool ok,
                          const std::string& code, const std::string& text) {
    std::vector<std::string> f(kGatewayFields);
    f[0] = "A";
    f[1] = fn;
    f[2] = cust;
    f[3] = ok ? "Y" : "N";
    f[4] = code;
    f[5] = text;
    return joinRecord(f);
}

}  // namespace

std::vector<std::string> splitFields(const std::string& text, char sep, std::size_t maxFields) {
    std::vector<std::string> out;
    // Zero needs its own exit: the limit test below compares size plus one, which would not match
    // 0, and the split would run without a limit.
    if (maxFields == 0) return out;
    std::size_t start = 0;
    // For "a|b|" the start reaches 4, the text's size, after "b", so the loop ends with two
    // fields.
    while (start < text.size()) {
        std::size_t end = text.find(sep, start);
        // With a limit of 2, "a|b|c" gives "a" and "b|c": the last field keeps its separators.
        if (end == std::string::npos || out.size() + 1 == maxFields) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string joinRecord(const std::vector<std::string>& fields) {
    std::string out;
    for (const auto& f : fields) {
        out += f;
        out += '|';
    }
    return out;
}

std::string expandGatewayRefs(const std::string& text,
                              const std::vector<std::string>& gatewayAddrs) {
    std::string out;
    std::size_t pos = 0;
    // The search resumes behind each closing brace in the source text, so an inserted address is
    // not itself scanned for references.
    while (true) {
        std::size_t at = text.find("{gw:", pos);
        if (at == std::string::npos) break;
        std::size_t end = text.find('}', at);
        if (end == std::string::npos) break;
        std::string digits = text.substr(at + 4, end - at - 4);
        // Starting at the size, one past the last valid index, marks the reference as unresolved
        // until its digits parse.
        std::size_t index = gatewayAddrs.size();
        // The cap of six digits keeps std::stoul from throwing on a huge number; "{gw:007}" still
        // resolves to index 7.
        if (!digits.empty() && digits.size() <= 6 &&
            digits.find_first_not_of("0123456789") == std::string::npos) {
            index = static_cast<std::size_t>(std::stoul(digits));
        }
        out.append(text, pos, at - pos);
        if (index < gatewayAddrs.size()) {
            out += gatewayAddrs[index];
        } else {
            out.append(text, at, end + 1 - at);
        }
        pos = end + 1;
    }
    // The tail also carries an unclosed "{gw:" through unchanged.
    out.append(text, pos, std::string::npos);
    return out;
}

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string expandByteRefs(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "{x:") == 0 && i + 5 < text.size() && text[i + 5] == '}' &&
            hexDigit(text[i + 3]) >= 0 && hexDigit(text[i + 4]) >= 0) {
            out.push_back(static_cast<char>(hexDigit(text[i + 3]) * 16 + hexDigit(text[i + 4])));
            i += 5;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

Reply portalReply(const PortalConfig& portal, const std::vector<std::string>& gatewayAddrs,
                  const std::string& request) {
    auto f = splitFields(request, '|', kMaxRequestFields);
    std::string cust = echo(field(f, 2));
    std::string type = field(f, 5);
    std::string centre = echo(field(f, 6));
    if (field(f, 0) != "R" || field(f, 1) != "9000") {
        return {portalRefusal(echo(field(f, 1)), cust, centre, "N", "-2", "unsupported request"),
                "not a gateway-list request"};
    }

    const CenterAnswer* c = nullptr;
    // Only an empty centre with type 6 or 8 uses the lookup list. An empty centre with another
    // type is searched in the centres like any key and may land on "*".
    if (centre.empty() && (type == "6" || type == "8")) {
        auto it = portal.lookup.find(type);
        if (it == portal.lookup.end()) {
            return {portalRefusal("9000", cust, centre, "N", "-1", "no lookup list"), ""};
        }
        c = &it->second;
    } else {
        c = findWithDefault(portal.centers, centre);
        if (c == nullptr) {
            return {portalRefusal("9000", cust, centre, "N", "-1", "unknown centre"), ""};
        }
    }
    // A raw answer takes precedence over a refusal and over the built record.
    if (c->raw) return {expandGatewayRefs(*c->raw, gatewayAddrs), ""};
    if (c->refuse) {
        return {portalRefusal("9000", cust, centre, c->refuseFlag, c->refuseCode, c->refuseText),
                ""};
    }

    std::vector<std::string> out(kPortalFields);
    out[0] = "A";
    out[1] = "9000";
    out[2] = cust;
    out[3] = centre;
    out[4] = "Y";
    out[5] = "0";
    // A configured count overrides the real number, so a scenario can announce 5 gateways and list
    // 2.
    long long count = c->count ? *c->count : static_cast<long long>(c->gateways.size());
    out[16] = std::to_string(count);
    if (c->rawList) {
        out[17] = *c->rawList;
    } else {
        std::string list;
        for (const auto& g : c->gateways) {
            for (const auto& t : g.tokens) {
                if (!list.empty()) list += ',';
                list += t;
            }
        }
        out[17] = list;
    }
    // Expanding after both branches lets a raw list use gateway references too.
    out[17] = expandGatewayRefs(out[17], gatewayAddrs);
    out[20] = expandGatewayRefs(c->strategy, gatewayAddrs);
    return {joinRecord(out), ""};
}

Reply gatewayReply(const GatewayConfig& gateway, GatewaySessionState* state,
                   const std::string& request) {
    auto f = splitFields(request, '|', kMaxRequestFields);
    std::string cust = echo(field(f, 6));
    const CustomerAnswer* c = findWithDefault(gateway.customers, field(f, 6));

    if (field(f, 0) == "R" && field(f, 1) == "5001" && field(f, 3) == "5001") {
        if (c == nullptr) return {gatewayRecord("5001", cust, false, "-1", "unknown customer"), ""};
        if (c->loginAnswer) {
            // The connection counts as logged in when the client would read
            // the raw answer as accepted (field 3 not beginning with "N").
            auto a = splitFields(*c->loginAnswer, '|', kMaxRequestFields);
            std::string flag = field(a, 3);
            // A raw answer without a field 3 counts as accepted; "A|5001|7|N|" does not.
            state->loggedIn = flag.empty() || flag[0] != 'N';
            // The number is kept whole, not cut like the echo, because the centre-code query
            // compares it with its own uncut field 6.
            state->customer = field(f, 6);
            return {*c->loginAnswer, ""};
        }
        if (!c->loginAccept) {
            state->loggedIn = false;
            return {gatewayRecord("5001", cust, false, c->loginCode, c->loginText), ""};
        }
        state->loggedIn = true;
        state->customer = field(f, 6);
        return {gatewayRecord("5001", cust, true, "0", ""), ""};
    }

    if (field(f, 0) == "R" && field(f, 1).empty() && field(f, 3) == "5129") {
        // A configured answer is sent before the login check, so it also reaches a connection that
        // has not logged in.
        if (c != nullptr && c->centerAnswer) return {*c->centerAnswer, ""};
        if (!state->loggedIn || state->customer != field(f, 6)) {
            return {gatewayRecord("5129", cust, false, "-2", "not logged in"), ""};
        }
        if (c == nullptr) return {gatewayRecord("5129", cust, false, "-1", "unknown customer"), ""};
        if (c->centerCode) return {gatewayRecord("5129", cust, true, "0", *c->centerCode), ""};
        return {gatewayRecord("5129", cust, false, c->centerErrorCode, c->centerErrorText), ""};
    }

    // Centre-code queries leave field 1 empty and carry their number in field 3, so that one is
    // echoed when field 1 is empty.
    std::string fn = field(f, 1).empty() ? field(f, 3) : field(f, 1);
    return {gatewayRecord(echo(fn), cust, false, "-2", "unsupported request"),
            "not a login or centre-code request"};
}

}  // namespace qurolab
