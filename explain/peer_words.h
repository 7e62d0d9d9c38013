// The plain words the explanation uses for what peers answered: an
// address, a field of an answer record, a refusal's code and text, a socket
// error number.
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

// "within 2000 ms": the wait a time-out of `overTimeMs` allowed; for a
// time-out not known (0), the words that say whose it is.
std::string withinWords(int overTimeMs);

// The words for a socket error number, Linux and Windows alike (the tool
// reads the log of the library beside it, on the same system).
std::string socketErrorWords(int err, int overTimeMs);

}  // namespace quroexplain
