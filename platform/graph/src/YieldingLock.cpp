#include "graph/YieldingLock.h"

#include <vector>

#include "base/Event.h"

namespace kel::graph {

using namespace kel::base;

YieldingLock::YieldingLock(CriticalSection& lock, std::initializer_list<Waitable*> yieldTo) : m_lock(lock) {
    if (m_lock.tryLock()) {
        m_held = true;
        return;
    }
    // Wait for a release of the lock or one of the objects, whichever comes first; counted in
    // before the next try, so a release after that try sets the event.
    std::vector<Waitable*> objects(yieldTo);
    objects.push_back(&m_lock.releaseEvent());
    m_lock.addWaiter();
    while (!(m_held = m_lock.tryLock())) {
        const WaitResult woken = waitForAny(objects, kInfinite);
        if (woken.status != WaitStatus::Signalled || woken.index != objects.size() - 1) break;
    }
    m_lock.removeWaiter();
}

YieldingLock::~YieldingLock() {
    if (m_held) m_lock.unlock();
}

}  // namespace kel::graph
