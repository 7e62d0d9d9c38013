// A JSON value of a scenario together with its key path, so that every
// complaint about it names where it stands: portals[0].centers["01"].count.
// The typed readers check the value and its bounds and throw ConfigError on
// the first fault; the scenario's public parse functions catch it and turn
// it into an error text. Nothing here outlives the parse: a node refers to
// the JSON it was made from.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace qurolab {

// Raw records may exceed one answer frame on purpose (oversize tests), but
// stay far below anything that could exhaust memory.
constexpr std::size_t kMaxRawText = 65536;

// Thrown by ConfigNode only; caught by the scenario's parse functions.
struct ConfigError {
    std::string path;  // "(top level)" for the root
    std::string what;
};

class ConfigNode {
public:
    ConfigNode(const nlohmann::json& j, std::string path) : j_(j), path_(std::move(path)) {}

    const nlohmann::json& value() const { return j_; }
    const std::string& path() const { return path_; }

    [[noreturn]] void fail(const std::string& what) const;

    // An object with no other keys than `allowed`.
    void requireObject(std::initializer_list<const char*> allowed) const;
    bool has(const char* key) const { return j_.is_object() && j_.contains(key); }
    ConfigNode at(const char* key) const;
    ConfigNode element(std::size_t i) const;
    // A member whose key is data (a centre code, a customer number): its
    // path shows the key quoted, ["01"].
    ConfigNode member(const std::string& key) const;

    std::string text(std::size_t maxLen = kMaxRawText) const;
    long long integer(long long lo, long long hi) const;
    bool boolean() const;
    // A number as the text the portal puts on the wire: integers in
    // decimal, fractions in their shortest round-trip form.
    std::string numberText() const;
    // The value of the option whose name the text is.
    template <class E>
    E choice(std::initializer_list<std::pair<const char*, E>> options) const {
        std::string s = text(64);
        std::string names;
        for (const auto& o : options) {
            if (s == o.first) return o.second;
            names += names.empty() ? "" : ", ";
            names += std::string("\"") + o.first + "\"";
        }
        fail("expected one of " + names);
    }

private:
    std::string join(const std::string& key) const;

    const nlohmann::json& j_;
    std::string path_;
};

}  // namespace qurolab
