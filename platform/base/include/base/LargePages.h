#pragma once
// Large buffers filled page by page: on large pages the kernel's first-touch faults drop from
// one per 4 KiB to one per 2 MiB.

#include <cstddef>

namespace kel::base {

// Advises the whole 2 MiB pages inside [data, data + size) onto large pages; call it before
// the first touch. Only advice: a kernel without large pages leaves the memory as it is.
void adviseLargePages(void* data, std::size_t size);

}  // namespace kel::base
