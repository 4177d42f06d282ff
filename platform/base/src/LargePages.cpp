#include "base/LargePages.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace kel::base {

void adviseLargePages(void* data, std::size_t size) {
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t last = (begin + size) & ~(kLargePage - 1);
    if (data == nullptr || last <= first) return;
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void populatePages(void* data, std::size_t size) {
    constexpr std::uintptr_t kPage = 4096;
    // A few pages, likely resident already in a heap, are not worth the call.
    constexpr std::size_t kFrom = 4 * kPage;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    if (data == nullptr || size < kFrom) return;
    const std::uintptr_t first = begin & ~(kPage - 1);
    const std::uintptr_t last = (begin + size + kPage - 1) & ~(kPage - 1);
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
}

void releasePages(void* data, std::size_t size) {
    constexpr std::uintptr_t kPage = 4096;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t last = (begin + size) & ~(kPage - 1);
    if (data == nullptr || last <= first) return;
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    // The whole large pages handed back leave the large-page advice behind: memory the heap
    // hands out there later (the buffer freed, reused for another) is then faulted in page by
    // page as it is touched, not 2 MiB at its first touch.
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    const std::uintptr_t firstLarge = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t lastLarge = (begin + size) & ~(kLargePage - 1);
    if (firstLarge < lastLarge)
        ::madvise(reinterpret_cast<void*>(firstLarge), lastLarge - firstLarge, MADV_NOHUGEPAGE);
}

void keepFreedMemory() {
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

}  // namespace kel::base
