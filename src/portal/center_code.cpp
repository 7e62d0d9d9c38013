#include "portal/center_code.h"

#include "zmquro.h"

namespace zmq {

std::int32_t querySystemCenterCode(CPortalContext&, const char*, std::int32_t, std::int32_t,
                                   std::int32_t) {
    return QURO_ERR_CONNECT;
}

std::int32_t restoralSystemCenterCode(CPortalContext& ctx, const char* CustNo,
                                      std::int32_t SwitchType, std::int32_t IPType) {
    return querySystemCenterCode(ctx, CustNo, ctx.OverTime, SwitchType, IPType);
}

}  // namespace zmq
