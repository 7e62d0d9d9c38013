// The stand-in encoding library's plain-text frames and the sizes it
// writes, shared by the library (big_output_codec.cpp) and the test's peer.
#pragma once

#include <cstddef>

namespace standin {

constexpr char kHello[] = "HELLO\n";
constexpr char kKeyPrefix[] = "KEY:";
constexpr char kRequestPrefix[] = "REQ:";
constexpr char kAnswerPrefix[] = "ANS:";
constexpr std::size_t kKeyChars = 32;
constexpr std::size_t kKeyField = 33;
// The calling contract's sizes: the encoder's output buffer, the
// key-exchange output buffer (7,999 characters and a NUL are written) and
// the caller's answer buffer (written whole).
constexpr std::size_t kSendBufferSize = 1024;
constexpr std::size_t kKeyOutputChars = 7999;
constexpr std::size_t kAnswerBufferSize = 2048;

}  // namespace standin
