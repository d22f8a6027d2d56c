// The parts of the file type that are the same on every platform.
#include "platform/File.h"

namespace qn {

int64_t File::ReadFull(void* buffer, std::size_t n)
{
    unsigned char* p = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        int64_t got = Read(p + done, n - done);
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<int64_t>(done);
}

}  // namespace qn
