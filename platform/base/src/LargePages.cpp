#include "base/LargePages.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace kel::base {

namespace {

constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;

// Gives the advice to the whole large pages within size bytes at data.
void adviseWholeLargePages(void* data, std::size_t size, int advice) {
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t last = (begin + size) & ~(kLargePage - 1);
    if (data == nullptr || last <= first) return;
    ::madvise(reinterpret_cast<void*>(first), last - first, advice);
}

}  // namespace

void adviseLargePages(void* data, std::size_t size) {
    adviseWholeLargePages(data, size, MADV_HUGEPAGE);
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
    adviseWholeLargePages(data, size, MADV_NOHUGEPAGE);
}

void keepFreedMemory() {
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

}  // namespace kel::base
