// Resolution of a customer's trading-centre code through a portal and a walk
// of gateway logins; the code is saved in the customer's centre-code file.
#pragma once

#include <cstdint>

#include "state/context.h"

namespace zmq {

std::int32_t querySystemCenterCode(PortalContext& ctx, const char* CustNo, std::int32_t OverTime,
                                   std::int32_t SwitchType, std::int32_t IPType);
// The same with the time-out the last query stored in the context.
std::int32_t restoralSystemCenterCode(PortalContext& ctx, const char* CustNo,
                                      std::int32_t SwitchType, std::int32_t IPType);

}  // namespace zmq
