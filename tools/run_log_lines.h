// The run log's lines as quro-query reads them: the message and the
// writing thread from "HH:MM:SS tid:N  message", and the time the tool saw
// the line appear (the log's own stamps have whole seconds only).
#pragma once

#include <string>
#include <vector>

namespace quroquery {

struct StampedLine {
    long ms = 0;  // when the line was seen, from the follower's start
    std::string tid;
    std::string message;
};

// Splits "HH:MM:SS tid:N  message" (without its line end). False for a line
// of another form (the empty lines after messages that end in a line feed).
bool parseLogLine(const std::string& line, std::string* tid, std::string* message);

// The lines written by the thread that began the call: the ones from
// "QURO_GetSwitchList() ... ..." or "QURO_RestoralContext() ... ..." on,
// by its thread (the speed probe's workers may still be writing).
std::vector<StampedLine> callLines(const std::vector<StampedLine>& all);

}  // namespace quroquery
