// A portal's gateway-list answer taken into the context: parsed and
// ordered by the selection code, then put into the context's store for the
// query flow to take out.
#pragma once

#include <cstdint>

#include "selection/switch_info.h"
#include "state/context.h"

namespace zmq {

// parseSwitchAnswer's result code; its list, if any, is in ctx.store under
// `key` (the query's, Query::storeKey), replacing a waiting list of the
// same customer and type.
std::int32_t storeSwitchAnswer(PortalContext& ctx, const char* answer, const SwitchListKey& key);

}  // namespace zmq
