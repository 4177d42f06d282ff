// Events: the queue, the completion rule and the waits for them.
#include <chrono>

#include "com/Guarded.h"
#include "graph/FilterGraph.h"

namespace kel::graph {

using namespace kel::base;

// Puts an event where both waits can see it; the caller holds m_eventLock. The three codes that
// end a run are also kept in m_finished and m_finishCode, apart from the queue, so
// WaitForCompletion works when notification is off and does not take the event away from GetEvent.
void FilterGraph::queueEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
    if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
        m_finished = true;
        m_finishCode = code;
    }
    if (!(m_notifyFlags & AM_MEDIAEVENT_NONOTIFY)) {
        m_events.push_back({code, param1, param2});
        // The signal mirrors the queue: set while it holds events, reset by whichever call empties
        // it.
        m_eventSignal.set();
    }
    // Wakes waiters of both kinds, each of which checks its own condition again.
    m_eventChanged.notify_all();
}

// Filters report here, possibly from their streaming threads, so it takes the event lock and not
// the graph lock. Completion is held back and merged; other codes are queued as they come.
HRESULT FilterGraph::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
    return kel::com::guarded([&] {
        std::lock_guard lock(m_eventLock);
        if (code != EC_COMPLETE) {
            queueEvent(code, param1, param2);
            return;
        }
        // One completion per run, once every renderer with a connected input is done.
        m_completed.insert(reinterpret_cast<IBaseFilter*>(param2));
        // Later completions in the same run are noted but queue nothing more, until
        // beginStreamingLocked clears the flag.
        if (m_completeSent) return;
        // With two renderers, the first EC_COMPLETE returns here and the second gets through. If
        // the set is empty, the first one gets through at once.
        for (IBaseFilter* renderer : m_renderers)
            if (!m_completed.contains(renderer)) return;
        m_completeSent = true;
        queueEvent(EC_COMPLETE, S_OK, 0);
    });
}

// The handle points to a member of the graph and is valid only as long as the graph lives.
HRESULT FilterGraph::GetEventHandle(Waitable** handle) {
    if (handle == nullptr) return E_POINTER;
    *handle = &m_eventSignal;
    return S_OK;
}

// Takes the oldest event. A negative timeout waits without limit, zero only looks, and an elapsed
// one gives E_ABORT with the outputs untouched.
HRESULT FilterGraph::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) {
    if (code == nullptr || param1 == nullptr || param2 == nullptr) return E_POINTER;
    std::unique_lock lock(m_eventLock);
    // Checked under the lock on every wake-up, because another caller may have taken the event
    // first.
    auto ready = [&] { return !m_events.empty(); };
    if (timeoutMs < 0)
        m_eventChanged.wait(lock, ready);
    else if (!m_eventChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return E_ABORT;
    const QueuedEvent event = m_events.front();
    m_events.pop_front();
    if (m_events.empty()) m_eventSignal.reset();
    *code = event.code;
    *param1 = event.param1;
    *param2 = event.param2;
    return S_OK;
}

// Waits for the end of the run, not for a queued event. The finish stays recorded until the graph
// next leaves the stopped state, so repeated calls return the same code at once.
HRESULT FilterGraph::WaitForCompletion(LONG timeoutMs, LONG* code) {
    if (code == nullptr) return E_POINTER;
    *code = 0;
    std::unique_lock lock(m_eventLock);
    auto ready = [&] { return m_finished; };
    if (timeoutMs < 0)
        m_eventChanged.wait(lock, ready);
    else if (!m_eventChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return E_ABORT;
    *code = m_finishCode;
    return S_OK;
}

HRESULT FilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) {
    // Parameters are plain values here; EC_USER blocks belong to their receiver.
    return S_OK;
}

HRESULT FilterGraph::SetNotifyFlags(LONG flags) {
    if (flags != 0 && flags != AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
    std::lock_guard lock(m_eventLock);
    m_notifyFlags = flags;
    // Events already queued are dropped too, and the signal goes with them to stay in step with
    // the empty queue.
    if (flags & AM_MEDIAEVENT_NONOTIFY) {
        m_events.clear();
        m_eventSignal.reset();
    }
    return S_OK;
}

HRESULT FilterGraph::GetNotifyFlags(LONG* flags) {
    if (flags == nullptr) return E_POINTER;
    std::lock_guard lock(m_eventLock);
    *flags = m_notifyFlags;
    return S_OK;
}

}  // namespace kel::graph
