/*
 * Implements an event on top of Waitable, with the signal kept in a shared EventState. Setting and
 * resetting change it under the state's mutex, while waiting goes through waitForAny with this
 * event alone.
 */
#include "base/Event.h"

#include "WaitState.h"

namespace kel::base {

namespace {

class EventState : public detail::WaitState {
public:
    EventState(ResetMode mode, bool signalled) : m_mode(mode), m_signalled(signalled) {}

    void set() {
        std::lock_guard lock(m_mutex);
        m_signalled = true;
        notifyLocked();
    }
    void reset() {
        std::lock_guard lock(m_mutex);
        m_signalled = false;
    }

private:
    bool acquireLocked() override {
        if (!m_signalled) return false;
        // Auto mode consumes the signal here, so one set satisfies one acquire, and several sets
        // before it count once.
        if (m_mode == ResetMode::Auto) m_signalled = false;
        return true;
    }

    const ResetMode m_mode;
    bool m_signalled;
};

}  // namespace

Event::Event(ResetMode mode, InitialState initial)
    : Waitable(std::make_shared<EventState>(mode, initial == InitialState::Set)) {}

void Event::set() {
    // The constructor always makes an EventState, which the cast relies on.
    static_cast<EventState&>(state()).set();
}

void Event::reset() {
    static_cast<EventState&>(state()).reset();
}

bool Event::wait(std::uint32_t timeoutMs) {
    return waitForAny({this}, timeoutMs).status == WaitStatus::Signalled;
}

}  // namespace kel::base
