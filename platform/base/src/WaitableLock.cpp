/*
 * A recursive lock that can be waited on together with other objects, so that a wait for it can be
 * interrupted. LockState keeps the owner and the depth; locking goes through waitForAny, which
 * takes the state as if it were a signal. lockorder is told of each acquisition and release.
 */
#include "base/WaitableLock.h"

#include <thread>
#include <vector>

#include "WaitState.h"

namespace kel::base {

namespace {

class LockState : public detail::WaitState {
public:
    void release() {
        std::lock_guard lock(m_mutex);
        // A release by a thread that does not own the lock has no effect.
        if (m_owner != std::this_thread::get_id() || m_count == 0) return;
        // A thread that locked three times must unlock three times; only the last wakes the
        // waiters.
        if (--m_count == 0) {
            m_owner = std::thread::id();
            notifyLocked();
        }
    }

private:
    bool acquireLocked() override {
        const std::thread::id self = std::this_thread::get_id();
        if (m_count != 0 && m_owner != self) return false;
        m_owner = self;
        ++m_count;
        return true;
    }

    std::thread::id m_owner;
    unsigned m_count = 0;
};

}  // namespace

WaitableLock::WaitableLock(LockLevel level) : Waitable(std::make_shared<LockState>()), m_level(level) {}

void WaitableLock::lock() {
    lockUnless({});
}

bool WaitableLock::try_lock() {
    Waitable* self = this;
    if (waitForAny({self}, 0).status != WaitStatus::Signalled) return false;
    lockorder::acquired(this, m_level.level(), m_level.owner());
    return true;
}

bool WaitableLock::lockUnless(std::initializer_list<Waitable*> interrupts) {
    lockorder::check(this, m_level.level(), m_level.owner());
    // The lock stands at index 0, so it wins if an interrupt is ready in the same pass, and
    // another index means an interrupt.
    std::vector<Waitable*> objects{this};
    objects.insert(objects.end(), interrupts.begin(), interrupts.end());
    // An interrupt signalled, or destroyed during the wait, gives up.
    const WaitResult woken = waitForAny(objects, kInfinite);
    if (woken.status != WaitStatus::Signalled || woken.index != 0) return false;
    lockorder::acquired(this, m_level.level(), m_level.owner());
    return true;
}

void WaitableLock::unlock() {
    // Reported while the lock is still held, before another thread can take it.
    lockorder::released(this);
    static_cast<LockState&>(state()).release();
}

}  // namespace kel::base
