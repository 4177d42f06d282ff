#pragma once
// An allocator over the engine's slot pool, for the small containers each parse node holds
// (children, members, entries, loop frames): a parse run grows and frees thousands of them, and
// a slot comes from a free list of this thread instead of the general heap.

#include <cstddef>

namespace kel::syntaxengine {

namespace detail {
// Memory of the given size from the slot pool (see SlotPool.cpp); larger sizes go to the heap.
void* takeSlot(std::size_t size);
void giveSlot(void* slot, std::size_t size);
}  // namespace detail

template <class T>
class SlotAllocator {
public:
    using value_type = T;

    SlotAllocator() noexcept = default;
    template <class U>
    SlotAllocator(const SlotAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return static_cast<T*>(detail::takeSlot(n * sizeof(T))); }
    void deallocate(T* pointer, std::size_t n) noexcept { detail::giveSlot(pointer, n * sizeof(T)); }

    template <class U>
    bool operator==(const SlotAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace kel::syntaxengine
