// The library's error codes as the explanation and quro-query name them:
// "0x100F", and "0x100F QURO_ERR_CENTER_CODE" with the constant's name from
// the one error list (api/error_table.h).
#pragma once

#include <cstdint>
#include <string>

namespace quroexplain {

// "0x100F".
std::string hexCode(std::int32_t code);
// "0x100F QURO_ERR_CENTER_CODE"; the hexadecimal code alone for a code the
// list does not hold.
std::string codeWords(std::int32_t code);

}  // namespace quroexplain
