// The lab's diagnostics: one line at a time to standard error, whole lines
// even when several lab threads write at once.
#pragma once

#include <cstddef>
#include <string>

namespace qurolab {

void logLine(const std::string& line);
// Traffic lines (connections, requests, answers) are written only when
// verbose; problems always are.
void setVerbose(bool on);
bool verbose();
// Bytes a peer sent, made printable and cut to `max` characters.
std::string printable(const std::string& bytes, std::size_t max = 200);

}  // namespace qurolab
