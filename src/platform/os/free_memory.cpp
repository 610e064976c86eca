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

} // namespace qh::platform
