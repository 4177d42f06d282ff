#pragma once
// The storage of Kel events. A track holds tens of thousands of small objects; each taken from
// the heap alone costs a header and, in a fresh process, a first-touch fault every few dozen
// events. Here they are carved from large blocks (advised onto large pages) and a deleted
// event's slot is kept for the next event of its size. Blocks are never given back.

#include <cstddef>

namespace kel::model {

class KelEventPool {
public:
    static void* allocate(std::size_t size);
    // size is the one given to allocate.
    static void release(void* slot, std::size_t size) noexcept;
};

}  // namespace kel::model
