// quro-query's -v lines: the portal that answered, the centre code and
// where it came from, each conversation with its time and its failed
// connection attempts, in the order of the log, dig-style (";; ..."), told
// from the call's story (explain/call_story.h).
#pragma once

#include <string>
#include <vector>

#include "explain/call_story.h"

namespace quroquery {

// `codeFile` is the path of the customer's centre-code file (for the words
// about it).
std::vector<std::string> describeCall(const quroexplain::CallStory& story,
                                      const std::string& codeFile, long startUpMs, long callMs);

}  // namespace quroquery
