// Random bytes from the kernel's generator (getrandom, blocking until the
// pool is initialised, never returning fewer bytes without saying so).
#include "platform/Random.h"

#include <cerrno>
#include <sys/random.h>

namespace qn {

bool RandomBytes(void* buffer, std::size_t n)
{
    unsigned char* p = static_cast<unsigned char*>(buffer);
    while (n > 0) {
        ssize_t got = getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace qn
