/*
 * Lets a thread wait until one of several objects is signalled, without polling. waitForAny first
 * tries each object in order, then registers a waiter with all of them, tries again and sleeps
 * until one of them wakes it. A wake-up is just a hint to try again, since another thread may have
 * taken the signal meanwhile. Destroying a Waitable closes its shared state, which makes waits on
 * it fail.
 */
#include "base/Waitable.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "WaitState.h"

namespace kel::base {

namespace detail {

WaitState::Acquire WaitState::tryAcquire() {
    std::lock_guard lock(m_mutex);
    // Checked before the signal, so a closed object fails even if a signal was still pending.
    if (m_closed) return Acquire::Closed;
    return acquireLocked() ? Acquire::Taken : Acquire::NotSignalled;
}

void WaitState::close() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    // Wakes the sleepers so that their next tryAll finds the state closed and fails the wait.
    notifyLocked();
}

bool WaitState::addWaiter(Waiter& waiter) {
    std::lock_guard lock(m_mutex);
    if (m_closed) return false;
    m_waiters.push_back(&waiter);
    return true;
}

void WaitState::removeWaiter(Waiter& waiter) {
    std::lock_guard lock(m_mutex);
    std::erase(m_waiters, &waiter);
}

void WaitState::notifyLocked() {
    for (Waiter* waiter : m_waiters) {
        // Takes the waiter's mutex while holding the state's, so a waiting thread must not call
        // into a state with its own mutex held. The waiter cannot vanish during the loop, because
        // removeWaiter needs m_mutex first.
        std::lock_guard lock(waiter->mutex);
        waiter->woken = true;
        waiter->wake.notify_one();
    }
}

}  // namespace detail

Waitable::Waitable(std::shared_ptr<detail::WaitState> state) : m_state(std::move(state)) {}

Waitable::~Waitable() {
    m_state->close();
}

namespace {

using detail::WaitState;

// One pass over the objects in list order.
std::optional<WaitResult> tryAll(const std::vector<std::shared_ptr<WaitState>>& states) {
    // The lowest index wins: with object 0 not signalled, 1 signalled and 2 closed, the result is
    // Signalled with index 1, and 2 is not looked at.
    for (std::size_t i = 0; i < states.size(); ++i) {
        switch (states[i]->tryAcquire()) {
            case WaitState::Acquire::Taken:
                return WaitResult{WaitStatus::Signalled, i};
            case WaitState::Acquire::Closed:
                return WaitResult{WaitStatus::Failed, 0};
            case WaitState::Acquire::NotSignalled:
                break;
        }
    }
    return std::nullopt;
}

// Keeps a waiter registered with every object for the length of one wait.
class Registration {
public:
    Registration(const std::vector<std::shared_ptr<WaitState>>& states, detail::Waiter& waiter)
        : m_states(states), m_waiter(waiter) {}
    ~Registration() {
        // Covers just the states that accepted the waiter: if addAll fails at index 2, the waiter
        // is removed from 0 and 1.
        for (std::size_t i = 0; i < m_added; ++i) m_states[i]->removeWaiter(m_waiter);
    }
    bool addAll() {
        for (; m_added < m_states.size(); ++m_added)
            if (!m_states[m_added]->addWaiter(m_waiter)) return false;
        return true;
    }

private:
    const std::vector<std::shared_ptr<WaitState>>& m_states;
    detail::Waiter& m_waiter;
    std::size_t m_added = 0;
};

}  // namespace

WaitResult waitForAny(std::span<Waitable* const> objects, std::uint32_t timeoutMs) {
    const WaitResult failed{WaitStatus::Failed, 0};
    if (objects.empty()) return failed;
    // Own the states for the whole wait, so a destroyed object fails the wait instead of dangling.
    std::vector<std::shared_ptr<WaitState>> states;
    states.reserve(objects.size());
    for (Waitable* object : objects) {
        if (object == nullptr) return failed;
        states.push_back(object->m_state);
    }

    if (auto result = tryAll(states)) return *result;
    if (timeoutMs == 0) return {WaitStatus::TimedOut, 0};

    // Fixed once, so wake-ups that bring no signal do not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Declared before the registration, so it is destroyed after it, when no state points to it
    // any more.
    detail::Waiter waiter;
    Registration registration(states, waiter);
    if (!registration.addAll()) return failed;
    for (;;) {
        // Registered before this pass: a signal arriving after it sets waiter.woken.
        if (auto result = tryAll(states)) return *result;
        std::unique_lock lock(waiter.mutex);
        auto woken = [&] { return waiter.woken; };
        if (timeoutMs == kInfinite) {
            waiter.wake.wait(lock, woken);
        } else if (!waiter.wake.wait_until(lock, deadline, woken)) {
            return {WaitStatus::TimedOut, 0};
        }
        // Cleared under the mutex and before the next pass, so a signal that arrives during that
        // pass sets it again and is not lost.
        waiter.woken = false;
    }
}

WaitResult waitForAny(std::initializer_list<Waitable*> objects, std::uint32_t timeoutMs) {
    return waitForAny(std::span<Waitable* const>(objects.begin(), objects.size()), timeoutMs);
}

}  // namespace kel::base
