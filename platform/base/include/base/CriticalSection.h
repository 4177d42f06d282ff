#pragma once
// A recursive lock: the owning thread may enter again and leaves as often as it entered.
// LeafMutex: a plain (not recursive) lock for a few fields, held for no call out.
// PlayerMutex: a plain lock of a player object, taken while no graph lock is held.
// A lock given a level takes part in the lock-order check (see LockOrder.h).

#include <atomic>
#include <mutex>

#include "LockOrder.h"

namespace kel::base {

#if defined(KEL_LOCK_ORDER_CHECK)
// The level and owner a lock keeps for the check.
class LockLevelTag {
public:
    constexpr explicit LockLevelTag(LockLevel level, const void* owner = nullptr)
        : m_level(level), m_owner(owner) {}
    constexpr LockLevel level() const { return m_level; }
    constexpr const void* owner() const { return m_owner; }

private:
    LockLevel m_level;
    const void* m_owner;
};
#else
// Without the check nothing is kept.
class LockLevelTag {
public:
    constexpr explicit LockLevelTag(LockLevel, const void* = nullptr) {}
    constexpr LockLevel level() const { return LockLevel::Unordered; }
    constexpr const void* owner() const { return nullptr; }
};
#endif

class Event;

class CriticalSection {
public:
    // owner: the object whose locks are ordered among themselves (a filter), if any.
    explicit CriticalSection(LockLevel level = LockLevel::Unordered, const void* owner = nullptr)
        : m_level(level, owner) {}
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void lock() {
        lockorder::check(this, m_level.level(), m_level.owner());
        m_mutex.lock();
        lockorder::acquired(this, m_level.level(), m_level.owner());
    }
    bool tryLock() {
        if (!m_mutex.try_lock()) return false;
        lockorder::acquired(this, m_level.level(), m_level.owner());
        return true;
    }
    void unlock() {
        lockorder::released(this);
        m_mutex.unlock();
        // A read-modify-write orders the release before the look at the waiters (a plain
        // load could see none while a waiter still sees the lock taken).
        if (m_waiters.fetch_add(0, std::memory_order_seq_cst) != 0) signalRelease();
    }

    // For a thread that waits for the lock beside other objects (graph/YieldingLock.h): while
    // it is counted in, every unlock sets the auto-reset event, and it tries the lock again
    // when woken. The event is made with the first such wait and lives as long as the lock.
    Event& releaseEvent();
    void addWaiter() { m_waiters.fetch_add(1, std::memory_order_seq_cst); }
    void removeWaiter() { m_waiters.fetch_sub(1, std::memory_order_seq_cst); }

private:
    void signalRelease();

    std::recursive_mutex m_mutex;
    std::atomic<int> m_waiters{0};
    std::atomic<Event*> m_released{nullptr};
    [[no_unique_address]] LockLevelTag m_level;
};

// A plain (not recursive) lock of one level, without an owner.
template <LockLevel kLevel>
class OrderedMutex {
public:
    void lock() {
        lockorder::check(this, kLevel, nullptr);
        m_mutex.lock();
        lockorder::acquired(this, kLevel, nullptr);
    }
    bool try_lock() {
        if (!m_mutex.try_lock()) return false;
        lockorder::acquired(this, kLevel, nullptr);
        return true;
    }
    void unlock() {
        lockorder::released(this);
        m_mutex.unlock();
    }

private:
    std::mutex m_mutex;
};

using LeafMutex = OrderedMutex<LockLevel::Leaf>;
using PlayerMutex = OrderedMutex<LockLevel::Player>;

// Holds a critical section for the lifetime of the scope.
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& section) : m_section(section) { m_section.lock(); }
    ~ScopedLock() { m_section.unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection& m_section;
};

}  // namespace kel::base
