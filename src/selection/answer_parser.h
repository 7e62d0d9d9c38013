// A portal's answer to the gateway-list request: one "|" record from which
// the gateways, their loads and the portal's load strategy are read. The
// gateways are weighted by the strategy, ordered best first, cut to 16 and
// handed back as one entry; the portal code puts it into its store.
//
// Answer fields read (everything else is ignored):
//   4   result flag, "Y..." accepted, anything else refused
//   5   refusal code, "-1001" exactly: the customer's centre is disabled
//   16  gateway count
//   17  gateways, "," tokens, five per gateway:
//         host:port , text:number , value#load#key , integer , (unused)
//   20  strategy, "," tokens, pairs of threshold (integer) , weight (fraction)
//
// The answer is a peer's text, so the parser's priority is safety, then
// clarity, then speed. Every field, token and part is read through the one
// bounded cursor of text/cursor.h and cut to the buffer sizes of the
// record's form; there is one reader of each list, however usual or odd
// its text. Parsing is about 1 % of a query's time: a second reader for
// speed would buy little and have to be kept in line with the first.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "selection/gateway_order.h"
#include "selection/switch_info.h"

namespace zmq {

// What one answer said: `result` is 0 for an accepted answer,
// QURO_ERR_CENTER_DISABLED for a refusal with code "-1001",
// QURO_ERR_PORTAL_REFUSED for any other refusal. `entry` holds the ordered
// list under the query's key (its CustNo cut to 63 bytes) when the answer
// was accepted with a count above 0 and memory sufficed; it is empty
// otherwise.
struct SwitchAnswer {
    std::int32_t result = 0;
    std::optional<SwitchInfoEntry> entry;
};

// A peer's count is a claim, not a size: it bounds the gateways examined,
// gateway g being tokens 5g to 5g+4 for g from 0 to count-1, and the walk
// ends where the list does, so a count above what the list holds adds no
// empty gateways. A gateway whose address is empty (an empty host token, or
// ":900") or holds a byte of neither a host name nor a numeric literal
// (anything but letters, digits, ".", "-", "_", ":", "[" and "]") is
// skipped and the walk goes on with the next one. `answer` may be null (read
// as empty, so a refusal).
SwitchAnswer parseSwitchAnswer(const char* answer, const SwitchListKey& key);

// The pieces of parseSwitchAnswer, for callers that hold one field already.
// readSwitchInfos parses the gateway list (field 17) in answer order: the
// gateways among the first `count` that may be delivered (see above);
// readStrategy parses the strategy list (field 20).
std::vector<SwitchInfo> readSwitchInfos(const char* list, std::int32_t count);
std::vector<StrategyPair> readStrategy(const char* list);

}  // namespace zmq
