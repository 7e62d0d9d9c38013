// quro-query reads the library's run log and writes none of its own. The
// log layer's message table, compiled into the tool, reaches its writer
// through runLog(): here a log that is never opened, so it stays off.
#include "log/run_log.h"

namespace zmq {

RunLog& runLog() {
    static RunLog off;
    return off;
}

}  // namespace zmq
