#pragma once
// A recursive lock that is also a waitable object: waitForAny can take it or return for an
// event signalled first, so a thread waits for the lock or a stop without polling. Slower
// than CriticalSection; meant for locks taken by commands, not per sample.

#include <initializer_list>

#include "CriticalSection.h"
#include "Waitable.h"

namespace kel::base {

class WaitableLock : public Waitable {
public:
    explicit WaitableLock(LockLevel level = LockLevel::Unordered);

    void lock();
    bool try_lock();
    void unlock();
    // Takes the lock, or gives up (false) as soon as one of the events is signalled; the lock
    // wins when both are ready. Only an auto-reset interrupt's signal is consumed.
    bool lockUnless(std::initializer_list<Waitable*> interrupts);

private:
    [[no_unique_address]] LockLevelTag m_level;
};

}  // namespace kel::base
