#include "support/fault_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lab/config.h"

namespace testsupport {

qurolab::Fault faultFrom(const std::string& json) {
    qurolab::Fault f;
    std::string error;
    const nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
    if (j.is_discarded()) {
        ADD_FAILURE() << "not JSON: " << json;
    } else if (!qurolab::parseFault(j, "fault", &f, &error)) {
        ADD_FAILURE() << error;
    }
    return f;
}

}  // namespace testsupport
