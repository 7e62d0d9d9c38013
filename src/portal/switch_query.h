// The road of one QURO_GetSwitchList call below the API lock.
#pragma once

#include <cstdint>

#include "state/context.h"
#include "stream/credential_verdict.h"
#include "zmquro.h"

namespace zmq {

// The arguments as QURO_GetSwitchList received them: logged as given, then
// corrected into the one Query the rest of the road carries. Reserved is
// accepted and read by nothing. `credentials` is the exported call's
// verdict on the proxy credentials, which every connection of the road
// keeps.
std::int32_t getSwitchList(PortalContext& ctx, CredentialVerdict& credentials, const char* CustNo,
                           std::int32_t SwitchType, SwitchList* pSwitchList, std::int32_t OverTime,
                           char Reserved, std::int32_t IPType, std::int32_t QryType);

// The answer to a null pSwitchList: its log line and QURO_ERR_NULL_SWITCHLIST.
std::int32_t refuseNullSwitchList();

}  // namespace zmq
