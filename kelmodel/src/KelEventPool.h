#pragma once
// The storage of Kel events. A track holds tens of thousands of small objects; each taken from
// the heap alone costs a header and, in a fresh process, a first-touch fault every few dozen
// events. Here they are carved from large blocks and a deleted event's slot is kept for the next
// event of its size; once no event of a pool is left, its blocks are carved from the start
// again, so that the next model's events lie in the order they are made. Blocks are never given
// back. A block is advised onto large pages (one first-touch fault for 2 MiB) where the events
// the pool was told of fill at least half of it, or where it is not the first block made past
// those (or, told of none, past the start); otherwise it stays on small pages, resident only as
// far as it is carved, so that a small model, or the last part of a large one, does not hold a
// whole 2 MiB.
//
// Every module that links the model has a pool of its own, and a model made in one module may
// die in another (the player control hands its parsed model to the parser filter). A block
// names its pool in its first bytes, so a slot always goes back to the pool it came from.

#include <atomic>
#include <cstddef>
#include <vector>

namespace kel::model {

class KelEventPool {
public:
    KelEventPool() = default;
    // Frees the blocks; only for pools made aside (tests). The process's pool is never destroyed.
    ~KelEventPool();
    KelEventPool(const KelEventPool&) = delete;
    KelEventPool& operator=(const KelEventPool&) = delete;

    // The process's pool, used by KelEvent's operator new and delete. Sizes over kMaxPooled and
    // builds under AddressSanitizer go to the heap.
    static void* allocate(std::size_t size);
    // size is the one given to allocate.
    static void release(void* slot, std::size_t size) noexcept;
    // About bytes of events are to be made: the blocks made from now that they fill at least
    // half of (the first from kLargeFrom on) go on large pages, the next one on small pages.
    static void expect(std::size_t bytes);

    // This pool; release goes to the pool the slot came from.
    void* allocateHere(std::size_t size);
    static void releaseToOwner(void* slot, std::size_t size) noexcept;
    std::size_t liveCount() const;
    void expectHere(std::size_t bytes);
    // Whether the next block made goes on large pages.
    bool nextBlockOnLargePages() const;

    static constexpr std::size_t kMaxPooled = 256;
    static constexpr std::size_t kBlockSize = std::size_t{2} << 20;
    static constexpr std::size_t kHeader = 64;  // the owner's address at a block's start
    static constexpr std::size_t kBlockRoom = kBlockSize - kHeader;
    static constexpr std::size_t kLargeFrom = kBlockSize / 2;

private:
    // The events' alignment (a pointer's), not the heap's 16 bytes: a note takes a slot of 24
    // bytes, not 32. No event class holds a member aligned more strictly.
    static constexpr std::size_t kGrain = 8;

    struct FreeSlot {
        FreeSlot* next;
    };
    class SpinLock {
    public:
        void lock() noexcept;
        void unlock() noexcept { m_held.clear(std::memory_order_release); }

    private:
        std::atomic_flag m_held;
    };

    static std::size_t roundUp(std::size_t size) { return (size + kGrain - 1) & ~(kGrain - 1); }
    void releaseHere(void* slot, std::size_t size) noexcept;
    void nextBlock();
    void populateAhead();

    mutable SpinLock m_lock;
    FreeSlot* m_free[kMaxPooled / kGrain + 1] = {};
    std::vector<std::byte*> m_blocks;
    std::size_t m_block = 0;  // the one carved from
    std::byte* m_next = nullptr;
    std::byte* m_end = nullptr;
    std::byte* m_populated = nullptr;  // faulted in up to here
    std::size_t m_live = 0;
    std::size_t m_largeAhead = 0;  // new blocks the events told of fill at least half of
    bool m_smallNext = true;       // the first new block past those stays on small pages
};

}  // namespace kel::model
