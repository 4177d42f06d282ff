#pragma once
// Large buffers filled page by page: on large pages the kernel's first-touch faults drop from
// one per 4 KiB to one per 2 MiB.

#include <cstddef>

namespace kel::base {

// Advises the whole 2 MiB pages inside [data, data + size) onto large pages; call it before
// the first touch. Only advice: a kernel without large pages leaves the memory as it is.
void adviseLargePages(void* data, std::size_t size);

// Faults in the pages of [data, data + size) in one call, for a buffer about to be filled from
// end to end: in a fresh process each 4 KiB page touched costs a fault of its own, several
// times what the call takes a page. The contents stay as they are. Only advice: a kernel
// without it, or a buffer of a few pages, leaves the pages to be faulted in as they are touched.
void populatePages(void* data, std::size_t size);

// Hands the whole 4 KiB pages inside [data, data + size) back to the system while the memory
// stays allocated: for a large buffer read once from front to back, whose part already read is
// not needed again. Those pages read as zeros afterwards, and the whole large pages among them
// lose the advice of adviseLargePages: what the heap later hands out there is faulted in 4 KiB
// at a time. Only for memory of this process's heap or its own mappings.
void releasePages(void* data, std::size_t size);

// For a program that does one piece of work and ends: memory it frees is kept for what it
// allocates next (blocks up to 4 MiB from the heap, the heap never shrunk) rather than handed
// back to the system, which would have it faulted in again page by page. Call it first in main.
void keepFreedMemory();

}  // namespace kel::base
