// Random bytes from the platform's cryptographic generator
// (CryptGenRandom on a PROV_RSA_FULL context on Windows, getrandom on Linux).
#pragma once

#include <cstddef>

namespace qn {

// Fills all n bytes, or returns false. On failure the buffer's content is
// unspecified and must not be used.
bool RandomBytes(void* buffer, std::size_t n);

}  // namespace qn
