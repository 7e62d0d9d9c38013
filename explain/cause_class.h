// The classes of cause a program can switch on (QURO_CAUSE_... of
// include/zmquro_explain.h): the class a code names by itself, and the
// class and words of what a proxy answered for a target.
#pragma once

#include <cstdint>
#include <string>

namespace quroexplain {

// The class a code of the error list names without the run log. It is
// QURO_CAUSE_UNKNOWN for the codes whose cause only the log tells
// (QURO_ERR_CENTER_CODE, the resolution's; QURO_ERR_PROXY_DIALOGUE, the
// proxy's), for the start-up's own two, which no query or restoral returns
// (QURO_ERR_WSASTARTUP 0x1001, QURO_ERR_MORV_INIT 0x1002), for 0 and for a
// code the list does not hold.
std::int32_t classOfCode(std::int32_t code);

struct ProxyAnswer {
    std::string reply;        // "SOCKS 5 reply 5", "HTTP status 407"
    std::string meaning;      // "connection refused"
    std::int32_t causeClass;  // QURO_CAUSE_PROXY_...
    // The words that lead the sentence when this answer is the cause, where
    // the class's own would not be true of it ("the proxy does not support
    // CONNECT" for HTTP 501); "" for the class's.
    std::string head = "";
};

// What a proxy's answer for a target means: the reply code of SOCKS
// `version` 4 or 5, or (`version` 0) an HTTP status code (-1: none in the
// answer), as the run log's line about the target carries it.
ProxyAnswer proxyAnswer(int version, int code);

}  // namespace quroexplain
