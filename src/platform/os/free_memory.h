#pragma once

namespace qh::platform {

// Hands the pages the allocator holds free back to the system. Start-up frees its temporaries
// between blocks that stay (the main view's objects, the stores, the fonts), and the allocator
// keeps those holes resident; later allocations reuse the address space either way.
void returnFreeHeapPages();

} // namespace qh::platform
