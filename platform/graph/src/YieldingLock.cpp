#include "graph/YieldingLock.h"

namespace kel::graph {

using namespace kel::base;

namespace {

// How long one look at the objects lasts before the lock is tried again: the lock itself
// cannot be waited on beside them.
constexpr std::uint32_t kRetryMs = 1;

}  // namespace

YieldingLock::YieldingLock(CriticalSection& lock, std::initializer_list<Waitable*> yieldTo) : m_lock(lock) {
    while (!m_lock.tryLock()) {
        if (waitForAny(yieldTo, kRetryMs).status != WaitStatus::TimedOut) return;
    }
    m_held = true;
}

YieldingLock::~YieldingLock() {
    if (m_held) m_lock.unlock();
}

}  // namespace kel::graph
