// Helpers of the lab's own tests: an in-process lab from a JSON text and the
// request texts the library sends.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lab/config.h"
#include "lab/lab.h"
#include "lab/records.h"

namespace labtest {

// A started lab, or null with a test failure naming the reason.
inline std::unique_ptr<qurolab::Lab> startLab(const std::string& json) {
    qurolab::Config c;
    std::string error;
    if (!qurolab::parseConfigText(json, "test", &c, &error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    auto lab = std::make_unique<qurolab::Lab>(std::move(c));
    if (!lab->start(&error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    return lab;
}

inline std::vector<std::string> fields(const std::string& record) {
    return qurolab::splitFields(record, '|', 64);
}

inline std::string field(const std::string& record, std::size_t i) {
    auto f = fields(record);
    return i < f.size() ? f[i] : std::string();
}

inline std::string switchRequest(const std::string& cust, const std::string& portal, int type,
                                 const std::string& centre) {
    return "R|9000|" + cust + "|" + portal + "|0|" + std::to_string(type) + "|" + centre + "|A||0|";
}

inline std::string loginRequest(const std::string& cust) {
    return "R|5001||5001||P_zmquro|" + cust + "||127.0.0.1|||2|||";
}

inline std::string centerRequest(const std::string& cust) {
    return "R|||5129||P_zmquro|" + cust + "||1||";
}

}  // namespace labtest
