#pragma once
// A recursive lock: the owning thread may enter again and leaves as often as it entered.
// LeafMutex: a plain (not recursive) lock for a few fields, held for no call out.
// A lock given a level takes part in the lock-order check (see LockOrder.h).

#include <mutex>

#include "LockOrder.h"

namespace kel::base {

#if defined(KEL_LOCK_ORDER_CHECK)
// The level a lock keeps for the check.
class LockLevelTag {
public:
    constexpr explicit LockLevelTag(LockLevel level) : m_level(level) {}
    constexpr LockLevel level() const { return m_level; }

private:
    LockLevel m_level;
};
#else
// Without the check the level is not kept.
class LockLevelTag {
public:
    constexpr explicit LockLevelTag(LockLevel) {}
    constexpr LockLevel level() const { return LockLevel::Unordered; }
};
#endif

class CriticalSection {
public:
    explicit CriticalSection(LockLevel level = LockLevel::Unordered) : m_level(level) {}

    void lock() {
        lockorder::check(this, m_level.level());
        m_mutex.lock();
        lockorder::acquired(this, m_level.level());
    }
    bool tryLock() {
        if (!m_mutex.try_lock()) return false;
        lockorder::acquired(this, m_level.level());
        return true;
    }
    void unlock() {
        lockorder::released(this);
        m_mutex.unlock();
    }

private:
    std::recursive_mutex m_mutex;
    [[no_unique_address]] LockLevelTag m_level;
};

class LeafMutex {
public:
    void lock() {
        lockorder::check(this, LockLevel::Leaf);
        m_mutex.lock();
        lockorder::acquired(this, LockLevel::Leaf);
    }
    bool try_lock() {
        if (!m_mutex.try_lock()) return false;
        lockorder::acquired(this, LockLevel::Leaf);
        return true;
    }
    void unlock() {
        lockorder::released(this);
        m_mutex.unlock();
    }

private:
    std::mutex m_mutex;
};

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
