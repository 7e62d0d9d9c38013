// QURO_ExplainLastCall: the explanation library's one export (see
// include/zmquro_explain.h): read the run log within its cap, pick the
// calling thread's last call, tell its story into the record (or, for a
// code a call returns before it writes to the log, tell the code alone).
// No exception leaves it. Its large buffers are on the heap: a terminal may
// call it on a thread of a small stack.
#include <cstring>
#include <string>

#include "log_file.h"
#include "platform/platform.h"
#include "record.h"
#include "zmquro.h"
#include "zmquro_explain.h"

extern "C" QURO_EXPLAIN_API int32_t QURO_ExplainLastCall(const char* pLogPath, int32_t Code,
                                                         QuroExplanation* pExplanation) {
    if (pLogPath == nullptr || pExplanation == nullptr) return QURO_ERR_INVALID_ARGUMENT;
    std::memset(pExplanation, 0, sizeof(*pExplanation));
    try {
        if (quroexplain::explainFromCodeAlone(Code, pExplanation)) return 0;
        quroexplain::LogFile log = quroexplain::readLogFile(pLogPath);
        if (log.state == quroexplain::LogFileState::Read) {
            quroexplain::explainFromLog(
                std::move(log.text), std::to_string(plat::currentThreadId()), Code, pExplanation);
        } else {
            quroexplain::explainWithoutLog(pLogPath, log.state, Code, pExplanation);
        }
    } catch (...) {
        // Out of memory, the one thing that throws here: the record says so.
        std::memset(pExplanation, 0, sizeof(*pExplanation));
        pExplanation->code = pExplanation->cause = Code;
        std::strcpy(pExplanation->sentence, "the run log could not be read (out of memory)");
        std::strcpy(pExplanation->text, "the run log could not be read (out of memory)\n");
    }
    return 0;
}
