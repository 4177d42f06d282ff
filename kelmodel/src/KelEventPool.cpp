#include "KelEventPool.h"

#include <sys/single_threaded.h>
#include <algorithm>
#include <cstdint>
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

// Never destroyed: events held by other static objects may be deleted after it would be.
KelEventPool& processPool() {
    static KelEventPool* const instance = new KelEventPool;
    return *instance;
}

}  // namespace

// Held for a few instructions at a time, so a waiter yields rather than sleeps; a mutex
// doubled the cost of an event's allocation. A process that runs one thread only, as the
// command-line tools do, takes no lock: the C library clears its flag before a second thread
// starts, and no thread starts while a pool is held.
void KelEventPool::SpinLock::lock() noexcept {
    if (__libc_single_threaded) return;
    while (m_held.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
}

KelEventPool::~KelEventPool() {
    for (std::byte* block : m_blocks) std::free(block);
}

void* KelEventPool::allocate(std::size_t size) {
    if (kPoolOn && size <= kMaxPooled) return processPool().allocateHere(size);
    return ::operator new(size);
}

void KelEventPool::release(void* slot, std::size_t size) noexcept {
    if (slot == nullptr) return;
    if (kPoolOn && size <= kMaxPooled) return releaseToOwner(slot, size);
    ::operator delete(slot);
}

void* KelEventPool::allocateHere(std::size_t size) {
    const std::size_t rounded = roundUp(size);
    const std::lock_guard lock(m_lock);
    FreeSlot*& head = m_free[rounded / kGrain];
    if (head != nullptr) {
        FreeSlot* slot = head;
        head = slot->next;
        ++m_live;
        return slot;
    }
    if (static_cast<std::size_t>(m_end - m_next) < rounded) nextBlock();
    void* slot = m_next;
    m_next += rounded;
    if (m_next > m_populated) populateAhead();
    ++m_live;
    return slot;
}

void KelEventPool::releaseToOwner(void* slot, std::size_t size) noexcept {
    const auto block = reinterpret_cast<std::uintptr_t>(slot) & ~(kBlockSize - 1);
    KelEventPool* owner = *reinterpret_cast<KelEventPool* const*>(block);
    owner->releaseHere(slot, size);
}

void KelEventPool::expect(std::size_t bytes) {
    if (kPoolOn) processPool().expectHere(bytes);
}

void KelEventPool::expectHere(std::size_t bytes) {
    const std::lock_guard lock(m_lock);
    // The room left in the blocks made so far takes the first of them.
    std::size_t room = 0;
    if (m_next != nullptr)
        room = static_cast<std::size_t>(m_end - m_next) + (m_blocks.size() - 1 - m_block) * kBlockRoom;
    const std::size_t rest = bytes > room ? bytes - room : 0;
    m_largeAhead = rest >= kLargeFrom ? (rest - kLargeFrom) / kBlockRoom + 1 : 0;
    m_smallNext = true;
}

bool KelEventPool::nextBlockOnLargePages() const {
    const std::lock_guard lock(m_lock);
    return m_largeAhead > 0 || !m_smallNext;
}

std::size_t KelEventPool::liveCount() const {
    const std::lock_guard lock(m_lock);
    return m_live;
}

void KelEventPool::releaseHere(void* slot, std::size_t size) noexcept {
    const std::lock_guard lock(m_lock);
    FreeSlot*& head = m_free[roundUp(size) / kGrain];
    head = ::new (slot) FreeSlot{head};
    // With no event left the blocks are carved from the start again: the next model's events
    // then lie in the order they are made, not in the order the last ones died.
    if (--m_live == 0) {
        for (FreeSlot*& list : m_free) list = nullptr;
        m_block = 0;
        m_next = m_blocks.front() + kHeader;
        m_end = m_blocks.front() + kBlockSize;
        m_populated = m_end;
    }
}

void KelEventPool::nextBlock() {
    const std::size_t next = m_next == nullptr ? 0 : m_block + 1;
    if (next == m_blocks.size()) {
        auto* block = static_cast<std::byte*>(std::aligned_alloc(kBlockSize, kBlockSize));
        if (block == nullptr) throw std::bad_alloc();
        // A large page is resident whole from its first touch: a block goes on one where the
        // events announced fill at least half of it; the first block past them, which they fill
        // less (a small model's, a large one's last), stays on small pages; any further block is
        // for more events than announced, and goes on large pages again.
        const bool large = m_largeAhead > 0 || !m_smallNext;
        if (m_largeAhead > 0)
            --m_largeAhead;
        else
            m_smallNext = false;
        if (large) kel::base::adviseLargePages(block, kBlockSize);
        try {
            m_blocks.push_back(block);
        } catch (...) {
            std::free(block);
            throw;
        }
        ::new (block) KelEventPool*(this);
        // A block on small pages is faulted in a step ahead of the events carved from it.
        m_populated = large ? block + kBlockSize : block;
    } else {
        m_populated = m_blocks[next] + kBlockSize;
    }
    m_block = next;
    m_next = m_blocks[m_block] + kHeader;
    m_end = m_blocks[m_block] + kBlockSize;
    if (m_next > m_populated) populateAhead();
}

void KelEventPool::populateAhead() {
    // A step of pages in one call costs well under a fault for each of them.
    constexpr std::size_t kStep = std::size_t{64} << 10;
    while (m_populated < m_next && m_populated < m_end) {
        const std::size_t step = std::min<std::size_t>(kStep, static_cast<std::size_t>(m_end - m_populated));
        kel::base::populatePages(m_populated, step);
        m_populated += step;
    }
}

}  // namespace kel::model
