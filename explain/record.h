// The record QURO_ExplainLastCall fills (include/zmquro_explain.h), from a
// run log's text or from the reason there is none to read. The caller has
// cleared the record. Every text goes into its field as valid UTF-8 without
// a control character (the line feeds of `text` aside), cut at the end of
// a character: whatever a story holds, the record keeps that promise.
#pragma once

#include <cstdint>
#include <string>

#include "log_file.h"
#include "zmquro_explain.h"

namespace quroexplain {

// For a code the calls return before they write their first line to the
// run log (QURO_ERR_NOT_STARTED; QURO_ERR_INVALID_ARGUMENT, for an unusable
// customer number or a null record of QURO_InitInstance): the record told
// from the code alone, since any call of the log is an older one; true.
// False, and nothing filled, for any other code.
bool explainFromCodeAlone(std::int32_t code, QuroExplanation* out);

// From the end of a run log (`text`, as readLogFile gives it): the last call
// of thread `tid`.
void explainFromLog(std::string text, const std::string& tid, std::int32_t code,
                    QuroExplanation* out);

// Why there is no log at `path` to read (`state` is not Read), and for a
// missing one what its directory says.
void explainWithoutLog(const char* path, LogFileState state, std::int32_t code,
                       QuroExplanation* out);

}  // namespace quroexplain
