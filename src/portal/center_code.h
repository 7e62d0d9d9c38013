// Resolution of a customer's trading-centre code through a portal and a walk
// of gateway logins; the code is saved in the customer's centre-code file.
#pragma once

#include <cstdint>

#include "portal/query.h"
#include "state/context.h"
#include "stream/credential_verdict.h"

namespace zmq {

// Resolves the code of query.CustNo with query's time-out and IPType; the
// lookup's gateway type comes from its SwitchType (8 stays 8, any other
// gives 6). `credentials` is the exported call's verdict on the proxy
// credentials, which every connection of the resolution keeps. 0 once the
// code is in the customer's file, or the failing step's code.
std::int32_t querySystemCenterCode(PortalContext& ctx, CredentialVerdict& credentials,
                                   const Query& query);
// The same with the time-out the last query stored in the context and
// SwitchType and IPType as given (the repetition of QURO_GetSwitchList gives
// them as its caller did).
std::int32_t restoralSystemCenterCode(PortalContext& ctx, CredentialVerdict& credentials,
                                      const char* CustNo, std::int32_t SwitchType,
                                      std::int32_t IPType);

}  // namespace zmq
