/*
 * Implements a counting semaphore over a shared wait state. Releasing raises the count and
 * notifies waiters under the inherited mutex, and a successful acquisition takes one unit. The
 * count stays between zero and the maximum.
 */
#include "base/Semaphore.h"

#include <stdexcept>

#include "WaitState.h"

namespace kel::base {

namespace {

class SemaphoreState : public detail::WaitState {
public:
    SemaphoreState(std::int32_t count, std::int32_t maxCount) : m_count(count), m_maxCount(maxCount) {}

    std::optional<std::int32_t> release(std::int32_t count) {
        std::lock_guard lock(m_mutex);
        // Summed in 64 bits, so a count near the 32-bit limit cannot overflow. A refused release
        // changes nothing: with 3 of 4 in use as the count, releasing 2 fails.
        if (count <= 0 || std::int64_t{m_count} + count > m_maxCount) return std::nullopt;
        std::int32_t previous = m_count;
        m_count += count;
        notifyLocked();
        return previous;
    }

private:
    // Does no locking itself, so the mutex must already be held.
    bool acquireLocked() override {
        if (m_count == 0) return false;
        --m_count;
        return true;
    }

    std::int32_t m_count;
    const std::int32_t m_maxCount;
};

std::shared_ptr<SemaphoreState> makeState(std::int32_t initialCount, std::int32_t maxCount) {
    if (maxCount <= 0 || initialCount < 0 || initialCount > maxCount)
        throw std::invalid_argument("semaphore counts out of range");
    return std::make_shared<SemaphoreState>(initialCount, maxCount);
}

}  // namespace

Semaphore::Semaphore(std::int32_t initialCount, std::int32_t maxCount)
    : Waitable(makeState(initialCount, maxCount)) {}

std::optional<std::int32_t> Semaphore::release(std::int32_t count) {
    // The cast holds because the constructor passes only a SemaphoreState.
    return static_cast<SemaphoreState&>(state()).release(count);
}

bool Semaphore::wait(std::uint32_t timeoutMs) {
    return waitForAny({this}, timeoutMs).status == WaitStatus::Signalled;
}

}  // namespace kel::base
