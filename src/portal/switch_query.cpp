#include "portal/switch_query.h"

namespace zmq {

std::int32_t getSwitchList(CPortalContext&, const char*, std::int32_t, SwitchList* pSwitchList,
                           std::int32_t, char, std::int32_t, std::int32_t) {
    if (pSwitchList == nullptr) return QURO_ERR_NULL_SWITCHLIST;
    pSwitchList->number = 0;
    return QURO_ERR_CONNECT;
}

}  // namespace zmq
