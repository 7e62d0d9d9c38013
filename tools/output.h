// What quro-query prints: the gateways as a table or JSON on standard
// output, errors as "quro-query: ..." lines on standard error (and in JSON
// mode also as an object on standard output, so a script reading the JSON
// sees them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zmquro.h"

namespace quroquery {

struct Options;

// One line on standard error: "quro-query: TEXT".
void printError(const std::string& text);

// The gateways of `list`, best first.
void printGateways(const Options& o, const SwitchList& list);

// The centre code that QURO_RestoralContext saved.
void printCenterCode(const Options& o, const std::string& code);

// A failed call: "quro-query: CALL failed: 0x100F TEXT", then the lines that
// explain it (each on a line of its own), and the exit status it gets.
void printFailure(const Options& o, const char* call, std::int32_t code, const std::string& text,
                  const std::vector<std::string>& explanation, int exitStatus);

}  // namespace quroquery
