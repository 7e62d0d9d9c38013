// The operating system's cryptographic random source, for session keys and
// nonces. libgcrypt's own generator is not used: on Windows its entropy
// gatherer polls disk and network statistics, which is slow and has been
// seen to hang under Wine, while the system generator needs no gathering.
#pragma once

#include <cstddef>

namespace morv {

// Fills `n` bytes; false when the system source failed (never expected).
bool osRandom(void* out, std::size_t n);

}  // namespace morv
