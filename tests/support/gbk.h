// Text conversion for tests, independent of the library's own tables.
#pragma once

#include <string>

namespace testsupport {

// UTF-8 to GBK (code page 936); empty on failure.
std::string utf8ToGbk(const std::string& utf8);

}  // namespace testsupport
