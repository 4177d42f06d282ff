/*
 * Provides a reference clock that stands still until advance() or setTime() moves it forward.
 * Advises wait in a map keyed by cookie, and each move runs fireDueLocked(), which signals the due
 * events and semaphores on the calling thread. One mutex guards the time, the map and the cookie
 * counter; fireDueLocked() expects it to be held.
 */
#include "graph/ManualClock.h"

#include <algorithm>
#include <vector>

namespace kel::graph {

using namespace kel::base;

ManualClock::ManualClock(IUnknown* outer) : ComObject(outer) {}

HRESULT ManualClock::GetTime(REFERENCE_TIME* time) {
    if (time == nullptr) return E_POINTER;
    std::lock_guard lock(m_mutex);
    *time = m_now;
    return S_OK;
}

HRESULT ManualClock::AdviseTime(REFERENCE_TIME base, REFERENCE_TIME offset, Event* event, DWORD_PTR* cookie) {
    if (event == nullptr || cookie == nullptr) return E_POINTER;
    // The limits are compared by subtraction, since adding base and offset first could overflow.
    if ((offset > 0 && base > kMaxTime - offset) || (offset < 0 && base < -kMaxTime - offset))
        return E_INVALIDARG;
    std::lock_guard lock(m_mutex);
    *cookie = 0;
    const REFERENCE_TIME due = base + offset;
    if (due <= m_now) {
        // A time already reached fires at once and leaves the cookie 0, as there is nothing to
        // unadvise.
        event->set();
        return S_OK;
    }
    *cookie = m_nextCookie++;
    m_advises.emplace(*cookie, Advise{due, 0, event, nullptr});
    return S_OK;
}

HRESULT ManualClock::AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, Semaphore* semaphore,
                                    DWORD_PTR* cookie) {
    if (semaphore == nullptr || cookie == nullptr) return E_POINTER;
    if (start < 0 || period <= 0) return E_INVALIDARG;
    std::lock_guard lock(m_mutex);
    *cookie = m_nextCookie++;
    m_advises.emplace(*cookie, Advise{start, period, nullptr, semaphore});
    // A start that is already due releases the semaphore before this call returns.
    fireDueLocked();
    return S_OK;
}

HRESULT ManualClock::Unadvise(DWORD_PTR cookie) {
    std::lock_guard lock(m_mutex);
    return m_advises.erase(cookie) != 0 ? S_OK : S_FALSE;
}

void ManualClock::advance(REFERENCE_TIME delta) {
    std::lock_guard lock(m_mutex);
    // The time saturates at kMaxTime instead of overflowing; a zero or negative delta leaves it as
    // it is.
    if (delta > 0) m_now = delta > kMaxTime - m_now ? kMaxTime : m_now + delta;
    fireDueLocked();
}

void ManualClock::setTime(REFERENCE_TIME time) {
    std::lock_guard lock(m_mutex);
    if (time > m_now) m_now = time;
    fireDueLocked();
}

REFERENCE_TIME ManualClock::now() const {
    std::lock_guard lock(m_mutex);
    return m_now;
}

std::size_t ManualClock::pendingAdvises() const {
    std::lock_guard lock(m_mutex);
    return m_advises.size();
}

void ManualClock::fireDueLocked() {
    // Earliest first; a periodic advise fires once for every period that has passed.
    for (;;) {
        auto next = m_advises.end();
        for (auto it = m_advises.begin(); it != m_advises.end(); ++it)
            if (it->second.due <= m_now && (next == m_advises.end() || it->second.due < next->second.due))
                next = it;
        if (next == m_advises.end()) return;
        Advise& advise = next->second;
        if (advise.period == 0) {
            advise.event->set();
            m_advises.erase(next);
        } else {
            advise.semaphore->release(1);
            // With due 10, period 10 and the clock moved to 35, the loop releases for 10, 20 and
            // 30 and leaves due at 40.
            advise.due = advise.period > kMaxTime - advise.due ? kMaxTime : advise.due + advise.period;
            // A series that reaches kMaxTime ends here; kept, it would stay due forever once the
            // clock got there and the loop would not return.
            if (advise.due == kMaxTime) m_advises.erase(next);
        }
    }
}

}  // namespace kel::graph
