// The answer records of the lab's portals and gateways: pure functions from
// a scenario and one decoded request text to the answer text.
//
// Portal answer to a gateway-list request "R|9000|CustNo|portal|0|Type|Centre|Producer||IPType|":
//   0 "A"  1 "9000"  2 CustNo  3 centre code asked for  4 flag ("Y", or the refusal flag)
//   5 code ("0", or the refusal code)  6 refusal text  7..15 empty  16 gateway count
//   17 gateway list (5 tokens a gateway, comma-separated)  18, 19 empty  20 strategy list
// Gateway answers (login "R|5001||5001||P_zmquro|CustNo||127.0.0.1|||2|||",
// centre-code query "R|||5129||P_zmquro|CustNo||1||"):
//   0 "A"  1 "5001" or "5129"  2 CustNo  3 "Y" or "N"  4 error code ("0" on success)
//   5 login: the refusal text; centre code: the code, or the error text
// Every record the lab builds ends with a separator, like the requests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "lab/config.h"

namespace qurolab {

// Fields of a record at `sep`, numbered from 0; at most `maxFields` (the
// rest of the text stays in the last one). A final separator does not open
// a further field.
std::vector<std::string> splitFields(const std::string& text, char sep, std::size_t maxFields);
// Fields joined with "|", closed with a final "|".
std::string joinRecord(const std::vector<std::string>& fields);
// Replaces each "{gw:N}" by gatewayAddrs[N] ("host:port"); references out
// of range stay as they are.
std::string expandGatewayRefs(const std::string& text,
                              const std::vector<std::string>& gatewayAddrs);

// Replaces each "{x:HH}" (two hexadecimal digits) by the byte 0xHH, so that
// a scenario, which JSON keeps to UTF-8, can send any byte (GBK texts, C1
// controls). Anything else stays as it is.
std::string expandByteRefs(const std::string& text);

struct Reply {
    std::string text;     // the answer record to send
    std::string problem;  // non-empty: the request was not understood (for the log)
};

Reply portalReply(const PortalConfig& portal, const std::vector<std::string>& gatewayAddrs,
                  const std::string& request);

// What one gateway connection remembers between its requests: the centre-code
// query is answered only for the customer that logged in on it.
struct GatewaySessionState {
    bool loggedIn = false;
    std::string customer;
};

Reply gatewayReply(const GatewayConfig& gateway, GatewaySessionState* state,
                   const std::string& request);

}  // namespace qurolab
