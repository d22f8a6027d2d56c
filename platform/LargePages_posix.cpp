#include "platform/LargePages.h"

#include <cstddef>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qn {

void PreferLargePages(void* memory, uint64_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Whole pages inside the area only: advice on a page the area shares
    // with other memory would apply to that memory too.
    constexpr uintptr_t kPage = 4096;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(memory) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + static_cast<uintptr_t>(bytes)) & ~(kPage - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), static_cast<std::size_t>(end - start), MADV_HUGEPAGE);
#else
    (void)memory;
    (void)bytes;
#endif
}

}  // namespace qn
