#pragma once
// Memory handed between modules (arrays and blocks a caller frees). Every module uses
// the process's one C allocator, so a block may be freed by any module.

#include <cstddef>

namespace kel::com {

// Null when the block cannot be allocated.
void* CoTaskMemAlloc(std::size_t size) noexcept;
void* CoTaskMemRealloc(void* block, std::size_t size) noexcept;
// Null is ignored.
void CoTaskMemFree(void* block) noexcept;

}  // namespace kel::com
