#pragma once
// Takes a lock on a streaming thread that must give way: the thread holding the lock may be
// waiting for this one (a stop waits for the streaming thread under the filter or graph
// lock), so the wait ends without the lock as soon as one of the given objects is signalled
// (a waiting command, a flush, an abort; give at least one). The lock is released when the
// guard goes.

#include <initializer_list>

#include "base/CriticalSection.h"
#include "base/Waitable.h"

namespace kel::graph {

class YieldingLock {
public:
    YieldingLock(kel::base::CriticalSection& lock, std::initializer_list<kel::base::Waitable*> yieldTo);
    ~YieldingLock();
    YieldingLock(const YieldingLock&) = delete;
    YieldingLock& operator=(const YieldingLock&) = delete;

    // True when the lock is held; false when an object was signalled first.
    bool held() const { return m_held; }

private:
    kel::base::CriticalSection& m_lock;
    bool m_held = false;
};

}  // namespace kel::graph
