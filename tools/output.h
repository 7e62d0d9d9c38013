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

// Whether the terminal shows UTF-8 (terminalIsUtf8): everything printed is
// then UTF-8, otherwise printable ASCII with the rest escaped.
void chooseTerminal(bool utf8);

// A UTF-8 text as the terminal is given it.
std::string shown(const std::string& text);

// One line on standard error: "quro-query: TEXT".
void printError(const std::string& text);

// One line on standard error as it stands (the -v lines).
void printNote(const std::string& text);

// The gateways of `list`, best first.
void printGateways(const Options& o, const SwitchList& list);

// The centre code that QURO_RestoralContext saved: the file's bytes.
void printCenterCode(const Options& o, const std::string& fileBytes);

// A resolution that returned 0 and saved nothing: why, and the exit status.
void printUnsaved(const Options& o, const std::string& why, int exitStatus);

// A failed call: "quro-query: CALL failed: 0x100F TEXT", then the lines that
// explain it (each on a line of its own), and the exit status it gets.
void printFailure(const Options& o, const char* call, std::int32_t code, const std::string& text,
                  const std::vector<std::string>& explanation, int exitStatus);

}  // namespace quroquery
