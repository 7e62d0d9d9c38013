/*
 * Walks a JSON tree while building the key path of each value reached. at, element and member
 * return child nodes with a longer path; the typed readers check the value and report through
 * fail, which throws ConfigError with that path.
 */
#include "lab/json_path.h"

namespace qurolab {

using nlohmann::json;

void ConfigNode::fail(const std::string& what) const {
    throw ConfigError{path_.empty() ? "(top level)" : path_, what};
}

void ConfigNode::requireObject(std::initializer_list<const char*> allowed) const {
    if (!j_.is_object()) fail("expected an object");
    for (auto it = j_.begin(); it != j_.end(); ++it) {
        bool known = false;
        for (const char* k : allowed) known = known || it.key() == k;
        // The child node is made only so that the error names the unknown key, not the object
        // around it.
        if (!known) ConfigNode(it.value(), join(it.key())).fail("unknown key");
    }
}

ConfigNode ConfigNode::at(const char* key) const { return ConfigNode(j_.at(key), join(key)); }

ConfigNode ConfigNode::element(std::size_t i) const {
    return ConfigNode(j_.at(i), path_ + "[" + std::to_string(i) + "]");
}

ConfigNode ConfigNode::member(const std::string& key) const {
    return ConfigNode(j_.at(key), path_ + "[" + json(key).dump() + "]");
}

std::string ConfigNode::text(std::size_t maxLen) const {
    if (!j_.is_string()) fail("expected a string");
    const auto& s = j_.get_ref<const std::string&>();
    if (s.size() > maxLen) fail("longer than " + std::to_string(maxLen) + " characters");
    return s;
}

long long ConfigNode::integer(long long lo, long long hi) const {
    long long v = 0;
    if (j_.is_number_integer()) {
        // Checked before the conversion: 9223372036854775808 would turn negative as a long long
        // and might then pass the bounds.
        if (j_.is_number_unsigned() && j_.get<unsigned long long>() > 0x7fffffffffffffffULL) {
            fail("out of range");
        }
        v = j_.get<long long>();
    } else {
        // A fraction is refused even when whole: 3.0 is stored as a float.
        fail("expected an integer");
    }
    if (v < lo || v > hi) {
        fail("expected an integer " + std::to_string(lo) + ".." + std::to_string(hi));
    }
    return v;
}

bool ConfigNode::boolean() const {
    if (!j_.is_boolean()) fail("expected true or false");
    return j_.get<bool>();
}

std::string ConfigNode::numberText() const {
    if (j_.is_number_integer()) return j_.dump();
    if (j_.is_number_float()) return j_.dump();
    fail("expected a number");
}

std::string ConfigNode::join(const std::string& key) const {
    // Keys directly under an unnamed root get no leading dot.
    return path_.empty() ? key : path_ + "." + key;
}

}  // namespace qurolab
