/*
 * Tells time in 100 ns units and signals events or semaphores when advised times come.
 * AdviseTime() and AdvisePeriodic() add entries to m_advises and wake the thread in run(), which
 * signals what is due and sleeps until the earliest entry left. m_mutex guards the entries and the
 * exit flag.
 */
#include "graph/SystemClock.h"

#include <time.h>

#include <chrono>

namespace kel::graph {

using namespace kel::base;

SystemClock::SystemClock(IUnknown* outer) : ComObject(outer), m_thread([this] { run(); }) {}

SystemClock::~SystemClock() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so run() cannot miss the wake-up between testing m_exit and
        // waiting.
        m_exit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

REFERENCE_TIME SystemClock::now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<REFERENCE_TIME>(ts.tv_sec) * kUnits + ts.tv_nsec / 100;
}

HRESULT SystemClock::GetTime(REFERENCE_TIME* time) {
    if (time == nullptr) return E_POINTER;
    *time = now();
    return S_OK;
}

HRESULT SystemClock::AdviseTime(REFERENCE_TIME base, REFERENCE_TIME offset, Event* event, DWORD_PTR* cookie) {
    if (event == nullptr || cookie == nullptr) return E_POINTER;
    // Tested by subtraction because base + offset could itself overflow: with offset 5, base
    // kMaxTime - 4 is refused.
    if ((offset > 0 && base > kMaxTime - offset) || (offset < 0 && base < -kMaxTime - offset))
        return E_INVALIDARG;
    const REFERENCE_TIME due = base + offset;
    *cookie = 0;
    if (due <= now()) {
        // Already due: signalled on the caller's thread, with cookie 0 as nothing is stored.
        event->set();
        return S_OK;
    }
    {
        std::lock_guard lock(m_mutex);
        *cookie = m_nextCookie++;
        m_advises.emplace(*cookie, Advise{due, 0, event, nullptr});
    }
    m_changed.notify_all();
    return S_OK;
}

HRESULT SystemClock::AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, Semaphore* semaphore,
                                    DWORD_PTR* cookie) {
    if (semaphore == nullptr || cookie == nullptr) return E_POINTER;
    if (start < 0 || period <= 0) return E_INVALIDARG;
    {
        std::lock_guard lock(m_mutex);
        *cookie = m_nextCookie++;
        m_advises.emplace(*cookie, Advise{start, period, nullptr, semaphore});
    }
    m_changed.notify_all();
    return S_OK;
}

HRESULT SystemClock::Unadvise(DWORD_PTR cookie) {
    std::lock_guard lock(m_mutex);
    // run() signals under the same mutex, so after this the entry's object is no longer touched.
    return m_advises.erase(cookie) != 0 ? S_OK : S_FALSE;
}

void SystemClock::run() {
    std::unique_lock lock(m_mutex);
    while (!m_exit) {
        const REFERENCE_TIME present = now();
        REFERENCE_TIME next = kMaxTime;
        for (auto it = m_advises.begin(); it != m_advises.end();) {
            Advise& advise = it->second;
            if (advise.due <= present) {
                if (advise.period == 0) {
                    advise.event->set();
                    it = m_advises.erase(it);
                    continue;
                }
                // One release per pass: with start 100, period 50 and time 220, three passes
                // release for 100, 150 and 200, then it waits for 250.
                advise.semaphore->release(1);
                advise.due = advise.period > kMaxTime - advise.due ? kMaxTime : advise.due + advise.period;
            }
            next = std::min(next, advise.due);
            ++it;
        }
        if (next == kMaxTime) {
            // No timed entry is left, so only a notification ends this wait.
            m_changed.wait(lock);
        } else {
            // CLOCK_MONOTONIC is the steady clock's source on this platform.
            const auto wait = std::chrono::nanoseconds((next - present) * 100);
            m_changed.wait_for(lock, wait);
        }
    }
}

}  // namespace kel::graph
