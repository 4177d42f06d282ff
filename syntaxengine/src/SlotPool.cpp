#include "SlotPool.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEL_SLOTS_POISON 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KEL_SLOTS_POISON 1
#endif
#ifdef KEL_SLOTS_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace kel::syntaxengine::detail {

namespace {

constexpr std::size_t kAlign = alignof(std::max_align_t);
constexpr std::size_t kSlotsPerBlock = 256;
// Sizes are rounded up to the alignment; one free list per rounded size up to this.
constexpr std::size_t kLargestSlot = 2048;
constexpr std::size_t kClasses = kLargestSlot / kAlign;

struct FreeSlot {
    FreeSlot* next;
};

// Every block ever taken, so that slots on the lists of threads that ended stay reachable.
struct Blocks {
    std::mutex mutex;
    std::vector<void*> blocks;
};
Blocks& blocks() {
    static Blocks* all = new Blocks();  // never destroyed: slots die at process exit too
    return *all;
}

thread_local FreeSlot* t_free[kClasses] = {};

std::size_t rounded(std::size_t size) {
    return (size + kAlign - 1) / kAlign * kAlign;
}

void poison(void* slot, std::size_t size) {
#ifdef KEL_SLOTS_POISON
    // The link stays readable; the rest of the slot is reported when touched.
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(slot) + sizeof(FreeSlot), size - sizeof(FreeSlot));
#else
    (void)slot;
    (void)size;
#endif
}

void unpoison(void* slot, std::size_t size) {
#ifdef KEL_SLOTS_POISON
    ASAN_UNPOISON_MEMORY_REGION(slot, size);
#else
    (void)slot;
    (void)size;
#endif
}

void refill(std::size_t size) {
    void* block = ::operator new (size* kSlotsPerBlock, std::align_val_t{kAlign});
    {
        const std::lock_guard<std::mutex> lock(blocks().mutex);
        blocks().blocks.push_back(block);
    }
    FreeSlot*& head = t_free[size / kAlign - 1];
    for (std::size_t i = kSlotsPerBlock; i-- > 0;) {
        auto* slot = reinterpret_cast<FreeSlot*>(static_cast<char*>(block) + i * size);
        slot->next = head;
        head = slot;
        poison(slot, size);
    }
}

}  // namespace

void* takeSlot(std::size_t size) {
    const std::size_t slotSize = rounded(size < sizeof(FreeSlot) ? sizeof(FreeSlot) : size);
    if (slotSize > kLargestSlot) return ::operator new(size);
    FreeSlot*& head = t_free[slotSize / kAlign - 1];
    if (head == nullptr) refill(slotSize);
    FreeSlot* slot = head;
    head = slot->next;
    unpoison(slot, slotSize);
    return slot;
}

void giveSlot(void* slot, std::size_t size) {
    if (slot == nullptr) return;
    const std::size_t slotSize = rounded(size < sizeof(FreeSlot) ? sizeof(FreeSlot) : size);
    if (slotSize > kLargestSlot) {
        ::operator delete(slot);
        return;
    }
    FreeSlot*& head = t_free[slotSize / kAlign - 1];
    auto* freed = static_cast<FreeSlot*>(slot);
    freed->next = head;
    head = freed;
    poison(slot, slotSize);
}

}  // namespace kel::syntaxengine::detail
