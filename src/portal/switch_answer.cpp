/*
 * Parses a portal's answer and moves the resulting gateway list, if there is one, into the
 * context's store, returning the parser's result code.
 */
#include "portal/switch_answer.h"

#include <utility>

#include "selection/answer_parser.h"

namespace zmq {

std::int32_t storeSwitchAnswer(PortalContext& ctx, const char* answer, const char* CustNo,
                               std::int32_t SwitchType, std::int32_t IPType) {
    SwitchAnswer parsed = parseSwitchAnswer(answer, CustNo, SwitchType, IPType);
    if (parsed.entry) ctx.store.putSwitchInfos(std::move(*parsed.entry));
    return parsed.result;
}

}  // namespace zmq
