#include "platform/os/free_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qh::platform {

void returnFreeHeapPages() {
#if defined(__GLIBC__)
    // Every arena, not only the top of each: the holes are in the middle.
    malloc_trim(0);
#endif
}

void keepLargeBlocksApart() {
#if defined(__GLIBC__)
    // The allocator's own starting bound, held there.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

} // namespace qh::platform
