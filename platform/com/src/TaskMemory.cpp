#include "com/TaskMemory.h"

#include <cstdlib>

namespace kel::com {

void* CoTaskMemAlloc(std::size_t size) noexcept {
    // A block of zero bytes is still a distinct block that must be freed.
    return std::malloc(size == 0 ? 1 : size);
}

void* CoTaskMemRealloc(void* block, std::size_t size) noexcept {
    return std::realloc(block, size == 0 ? 1 : size);
}

void CoTaskMemFree(void* block) noexcept {
    std::free(block);
}

}  // namespace kel::com
