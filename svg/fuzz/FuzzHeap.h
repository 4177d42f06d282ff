#pragma once
// The heap the fuzzers' arenas grow into: capped, and counting its blocks so that a run can check
// that everything went back.

#include <cstddef>
#include <cstdlib>

namespace kel::svg::fuzz {

struct Heap {
    std::size_t used = 0;
    std::size_t blocks = 0;
    std::size_t cap = std::size_t{32} << 20;
};

inline void* heapGrow(void* user, std::size_t bytes) {
    auto* heap = static_cast<Heap*>(user);
    if (heap->used + bytes > heap->cap) return nullptr;
    auto* block = static_cast<std::size_t*>(std::malloc(bytes + 16));
    if (block == nullptr) return nullptr;
    block[0] = bytes;
    heap->used += bytes;
    ++heap->blocks;
    return block + 2;
}

inline void heapRelease(void* user, void* pointer) {
    auto* heap = static_cast<Heap*>(user);
    auto* block = static_cast<std::size_t*>(pointer) - 2;
    heap->used -= block[0];
    --heap->blocks;
    std::free(block);
}

}  // namespace kel::svg::fuzz
