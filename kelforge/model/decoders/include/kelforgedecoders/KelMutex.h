#pragma once
// A mutex shared by its copies, and a scoped lock over one or two of them. Two mutexes are
// always taken in address order, so two locks over the same pair never wait on each other.

#include <memory>
#include <mutex>

namespace kel::forge {

class KelMutex {
public:
    // A new, unowned mutex; std::bad_alloc when there is no memory for it.
    KelMutex() : m_mutex(std::make_shared<std::mutex>()) {}
    // Copies share the mutex; the last one to go frees it.
    KelMutex(const KelMutex&) = default;
    KelMutex& operator=(const KelMutex&) = default;

    std::mutex& native() const { return *m_mutex; }
    long useCount() const { return m_mutex.use_count(); }

private:
    std::shared_ptr<std::mutex> m_mutex;
};

// Locked on construction, unlocked by unlock() or at the end of the scope.
class KelMutexLock {
public:
    explicit KelMutexLock(const KelMutex& mutex);
    // Both mutexes, the one at the lower address first; copies of one mutex are locked once.
    KelMutexLock(const KelMutex& first, const KelMutex& second);
    ~KelMutexLock() { unlock(); }
    KelMutexLock(const KelMutexLock&) = delete;
    KelMutexLock& operator=(const KelMutexLock&) = delete;

    // Nothing when already locked; waits without a timeout.
    void lock();
    // Nothing unless locked.
    void unlock();
    bool locked() const { return m_locked; }

private:
    std::mutex* m_first;
    std::mutex* m_second;
    bool m_locked = false;
};

// The process's one engine lock: every event call into a synthesizer engine object is made
// under it.
KelMutex& kelEngineLock();

}  // namespace kel::forge
