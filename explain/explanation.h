// After a failed call: what failed, where, in plain words, from the call's
// story (the run log).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "call_story.h"

namespace quroexplain {

struct Explanation {
    std::vector<std::string> lines;
    std::int32_t cause = 0;       // the code that names the cause
    std::int32_t causeClass = 0;  // its class (QURO_CAUSE_...)
    std::string peer;             // "gateway 127.0.0.1:47102", "" when none failed
    std::string step;             // the step that failed: "login", "connection", ...
    std::string sentence;         // one sentence: where, which step, why
};

// `code` is what the call returned; `codeFile` the path of the customer's
// centre-code file (for the words about it).
Explanation explainFailure(std::int32_t code, const CallStory& story, const std::string& codeFile);

// Where a conversation went: "gateway 127.0.0.1:47102", and with its
// purpose and proxy "portal 127.0.0.1:47001 (gateway list, through proxy
// 127.0.0.1:1080)".
std::string peerWords(const Conversation& c);
std::string whereWords(const Conversation& c);

}  // namespace quroexplain
