// The plain words quro-query uses for what peers answered: a field of an
// answer record, a refusal's code and text, a socket error number.
#pragma once

#include <string>

namespace quroexplain {

// "ADDR:PORT", an IPv6 address in brackets ("[::1]:47001"), as quro-query
// takes an address in its options.
std::string addressText(const std::string& host, int port);

// Field `n` of a "|"-separated record, or "".
std::string field(const std::string& record, int n);

// "CODE \"TEXT\"" of a refusal, as far as the peer gave them.
std::string refusal(const std::string& code, const std::string& text);

// What a proxy's answer for a target means: the reply code of SOCKS
// `version` 4 or 5, or (`version` 0) an HTTP status code.
std::string proxyAnswerWords(int version, int code);

// The words for a socket error number, Linux and Windows alike (the tool
// reads the log of the library beside it, on the same system).
std::string socketErrorWords(int err, int overTimeMs);

}  // namespace quroexplain
