// After a failed call: what failed, where, in plain words, from the call's
// story (the run log), and the exit status that the cause gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "call_story.h"

namespace quroquery {

struct Explanation {
    std::vector<std::string> lines;
    int exitStatus = 0;
    std::int32_t cause = 0;  // the code whose class names the cause
    std::string peer;        // "gateway 127.0.0.1:47102", "" when none failed
    std::string step;        // the step that failed: "login", "connection", ...
    std::string sentence;    // one sentence: where, which step, why
};

// `code` is what the call returned; `codeFile` the path of the customer's
// centre-code file (for the words about it).
Explanation explainFailure(std::int32_t code, const CallStory& story, const std::string& codeFile);

// The -v lines: the portal that answered, the centre code and where it came
// from, each conversation with its time and its failed connection attempts,
// in the order of the log, dig-style (";; ...").
std::vector<std::string> describeCall(const CallStory& story, const std::string& codeFile,
                                      long startUpMs, long callMs);

}  // namespace quroquery
