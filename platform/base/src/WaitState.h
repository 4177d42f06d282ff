#pragma once
// Shared state behind a waitable object. Internal to the synchronisation classes:
// a waiter registers with every object it waits on and sleeps on its own condition
// variable, so one thread can wait on several objects without polling.

#include <condition_variable>
#include <mutex>
#include <vector>

namespace kel::base::detail {

struct Waiter {
    std::mutex mutex;
    std::condition_variable wake;
    bool woken = false;
};

class WaitState {
public:
    enum class Acquire { Taken, NotSignalled, Closed };

    virtual ~WaitState() = default;

    // Takes the signal when the object is signalled; consumes it for auto-reset kinds.
    Acquire tryAcquire();
    // The owning object is gone: every present and later wait on it fails.
    void close();
    // Returns false when the object is already closed.
    bool addWaiter(Waiter& waiter);
    void removeWaiter(Waiter& waiter);

protected:
    // Called with m_mutex held.
    virtual bool acquireLocked() = 0;
    // Wakes every registered waiter; called with m_mutex held.
    void notifyLocked();

    std::mutex m_mutex;

private:
    bool m_closed = false;
    std::vector<Waiter*> m_waiters;
};

}  // namespace kel::base::detail
