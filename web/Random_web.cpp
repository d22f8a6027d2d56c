// Random bytes in the browser page: the browser's cryptographic generator
// (crypto.getRandomValues, which getentropy calls), 256 bytes a call at most.
#include "platform/Random.h"

#include <unistd.h>

#include <cstdint>

namespace qn {

bool RandomBytes(void* buffer, std::size_t n)
{
    auto* p = static_cast<uint8_t*>(buffer);
    while (n > 0) {
        const std::size_t step = n < 256 ? n : 256;
        if (getentropy(p, step) != 0) return false;
        p += step;
        n -= step;
    }
    return true;
}

}  // namespace qn
