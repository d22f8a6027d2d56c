#include "platform/LargePages.h"

namespace qn {

void PreferLargePages(void* memory, uint64_t bytes)
{
    // Large pages need SeLockMemoryPrivilege, which ordinary users lack.
    (void)memory;
    (void)bytes;
}

}  // namespace qn
