#pragma once

namespace qh::platform {

// Hands the pages the allocator holds free back to the system. Start-up frees its temporaries
// between blocks that stay (the main view's objects, the stores, the fonts), and the allocator
// keeps those holes resident; later allocations reuse the address space either way.
void returnFreeHeapPages();

// Keeps every large block in pages of its own, returned to the system when it is freed. The
// allocator otherwise raises that bound to the largest block freed so far, and after a reply
// of megabytes its later copies land between small blocks that stay: tens of megabytes
// resident that no trim gives back. Called once, first thing in the process.
void keepLargeBlocksApart();

} // namespace qh::platform
