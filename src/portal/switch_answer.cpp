#include "portal/switch_answer.h"

#include <utility>

#include "selection/answer_parser.h"

namespace zmq {

std::int32_t storeSwitchAnswer(PortalContext& ctx, const char* answer, const SwitchListKey& key) {
    SwitchAnswer parsed = parseSwitchAnswer(answer, key);
    if (parsed.entry) ctx.store.putSwitchInfos(std::move(*parsed.entry));
    return parsed.result;
}

}  // namespace zmq
