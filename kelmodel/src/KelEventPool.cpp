#include "KelEventPool.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include "base/LargePages.h"

// Under AddressSanitizer every event keeps its own heap object, so that a use after delete
// or a lost event is still reported.
#if defined(__SANITIZE_ADDRESS__)
#define KEL_EVENT_POOL_ON 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEL_EVENT_POOL_ON 0
#endif
#endif
#ifndef KEL_EVENT_POOL_ON
#define KEL_EVENT_POOL_ON 1
#endif

namespace kel::model {

namespace {

constexpr bool kPoolOn = KEL_EVENT_POOL_ON;
constexpr std::size_t kGrain = 16;  // the heap's own alignment
constexpr std::size_t kMaxPooled = 256;
constexpr std::size_t kBlockSize = std::size_t{2} << 20;

struct FreeSlot {
    FreeSlot* next;
};

// Held for a few instructions at a time, so a waiter yields rather than sleeps; a mutex
// doubled the cost of an event's allocation.
class SpinLock {
public:
    void lock() {
        while (m_held.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    void unlock() { m_held.clear(std::memory_order_release); }

private:
    std::atomic_flag m_held;
};

class Pool {
public:
    void* allocate(std::size_t size) {
        const std::size_t rounded = roundUp(size);
        const std::lock_guard lock(m_lock);
        FreeSlot*& head = m_free[rounded / kGrain];
        if (head != nullptr) {
            FreeSlot* slot = head;
            head = slot->next;
            return slot;
        }
        if (static_cast<std::size_t>(m_end - m_next) < rounded) nextBlock();
        void* slot = m_next;
        m_next += rounded;
        return slot;
    }

    void release(void* slot, std::size_t size) noexcept {
        const std::lock_guard lock(m_lock);
        // A slot only ever goes back on a free list, never the block it lies in: every module
        // that links the model has a pool of its own, and a model made in one module may die in
        // another, whose pool then keeps the slot. Carving a block from its start again could
        // hand out a slot that another module's event still uses.
        FreeSlot*& head = m_free[roundUp(size) / kGrain];
        head = ::new (slot) FreeSlot{head};
    }

private:
    static std::size_t roundUp(std::size_t size) { return (size + kGrain - 1) & ~(kGrain - 1); }

    void nextBlock() {
        auto* block = static_cast<std::byte*>(std::aligned_alloc(kBlockSize, kBlockSize));
        if (block == nullptr) throw std::bad_alloc();
        kel::base::adviseLargePages(block, kBlockSize);
        m_next = block;
        m_end = block + kBlockSize;
    }

    SpinLock m_lock;
    FreeSlot* m_free[kMaxPooled / kGrain + 1] = {};
    std::byte* m_next = nullptr;
    std::byte* m_end = nullptr;
};

// Never destroyed: events held by other static objects may be deleted after it would be.
Pool& pool() {
    static Pool* const instance = new Pool;
    return *instance;
}

}  // namespace

void* KelEventPool::allocate(std::size_t size) {
    if (kPoolOn && size <= kMaxPooled) return pool().allocate(size);
    return ::operator new(size);
}

void KelEventPool::release(void* slot, std::size_t size) noexcept {
    if (slot == nullptr) return;
    if (kPoolOn && size <= kMaxPooled) return pool().release(slot, size);
    ::operator delete(slot);
}

}  // namespace kel::model
