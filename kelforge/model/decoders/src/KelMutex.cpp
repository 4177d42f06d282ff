/*
 * Locks one or two mutexes on construction, two in address order, so that threads locking the same
 * pair cannot wait for each other.
 */
#include "kelforgedecoders/KelMutex.h"

#include <functional>

namespace kel::forge {

KelMutexLock::KelMutexLock(const KelMutex& mutex) : m_first(&mutex.native()), m_second(nullptr) {
    lock();
}

KelMutexLock::KelMutexLock(const KelMutex& first, const KelMutex& second)
    : m_first(&first.native()), m_second(&second.native()) {
    // The same mutex given twice is locked once, as a std::mutex cannot be relocked by its holder.
    if (m_first == m_second) {
        m_second = nullptr;
    } else if (std::less<std::mutex*>()(m_second, m_first)) {
        std::swap(m_first, m_second);
    }
    lock();
}

void KelMutexLock::lock() {
    if (m_locked) return;
    m_first->lock();
    if (m_second) m_second->lock();
    m_locked = true;
}

void KelMutexLock::unlock() {
    if (!m_locked) return;
    m_locked = false;
    m_first->unlock();
    if (m_second) m_second->unlock();
}

KelMutex& kelEngineLock() {
    static KelMutex lock;
    return lock;
}

}  // namespace kel::forge
