/*
 * Watches a running graph from a thread of its own and passes ticks, completion and aborts on to
 * KelGraph. start ends an earlier thread, launches run and waits until run has set up its tick
 * source; run then loops over a single wait on the stop event, the graph's events and the tick.
 * start and stop share m_mutex, while run takes no lock and learns of a stop through m_stop alone.
 */
#include "kelwidget/GraphEventThread.h"

#include <memory>
#include <system_error>

#include "base/Semaphore.h"
#include "base/Waitable.h"
#include "com/Activation.h"
#include "com/ComPtr.h"
#include "graph/GraphControl.h"
#include "kelwidget/KelGraph.h"

namespace kel::widget {

using kel::com::ComPtr;
using namespace kel::base;
using namespace kel::graph;

HRESULT GraphEventThread::start() {
    std::lock_guard lock(m_mutex);
    stopLocked();
    m_stop = std::make_unique<kel::base::Event>(kel::base::ResetMode::Manual);
    // The tick is counted from now: the thread has its advice in place before start returns.
    // The thread holds the event too: it may still be setting it when start returns.
    auto ready = std::make_shared<kel::base::Event>(kel::base::ResetMode::Manual);
    try {
        m_thread = std::thread([this, ready] { run(*ready); });
    } catch (const std::system_error&) {
        m_stop.reset();
        return E_FAIL;
    }
    kel::base::waitForAny({ready.get()}, kel::base::kInfinite);
    return S_OK;
}

void GraphEventThread::stop() {
    std::lock_guard lock(m_mutex);
    stopLocked();
}

void GraphEventThread::stopLocked() {
    // A thread whose run has already returned is still joinable and must be joined here: assigning
    // over it in start would terminate the process.
    if (!m_thread.joinable()) return;
    m_stop->set();
    m_thread.join();
    // The event may go only after the join, since run waits on it.
    m_stop.reset();
}

void GraphEventThread::run(kel::base::Event& ready) {
    ComPtr<IMediaEventEx> events = m_graph.m_events;
    kel::base::Waitable* eventHandle = nullptr;
    if (!events || FAILED(events->GetEventHandle(&eventHandle)) || !eventHandle) {
        // An early exit must set ready too, or start would wait for ever.
        ready.set();
        return;
    }

    ComPtr<IReferenceClock> clock = m_graph.m_clock;
    if (!clock)
        kel::com::CoCreateInstance(CLSID_SystemClock, nullptr, kel::com::CLSCTX_ALL, IReferenceClock::kIid,
                                   clock.putVoid());
    kel::base::Semaphore tick(0, 1);
    DWORD_PTR cookie = 0;
    bool advised = false;
    if (clock) {
        REFERENCE_TIME now = 0;
        // Clock times are in 100 ns units: the first tick comes after 1000000 / 10000 = 100 ms,
        // then one every 50 ms.
        advised = SUCCEEDED(clock->GetTime(&now)) &&
                  SUCCEEDED(clock->AdvisePeriodic(now + 1000000, 500000, &tick, &cookie));
    }
    // Without a clock to advise, the wait's time-out is the tick.
    const std::uint32_t timeout = advised ? kel::base::kInfinite : KelGraph::kTickMs;
    ready.set();

    for (bool finish = false; !finish;) {
        const kel::base::WaitResult result =
            kel::base::waitForAny({m_stop.get(), eventHandle, &tick}, timeout);
        if (result.status == kel::base::WaitStatus::TimedOut ||
            (result.status == kel::base::WaitStatus::Signalled && result.index == 2)) {
            m_graph.onTick();
            continue;
        }
        if (result.status != kel::base::WaitStatus::Signalled || result.index == 0) break;
        LONG code = 0;
        LONG_PTR param1 = 0;
        LONG_PTR param2 = 0;
        if (FAILED(events->GetEvent(&code, &param1, &param2, 0))) continue;
        if (code == EC_COMPLETE) {
            m_graph.onComplete();
            finish = true;
        } else if (code == EC_USERABORT) {
            finish = true;
        } else if (code == EC_ERRORABORT) {
            // A stream that aborts ends the play: the owner hears of it and stops.
            m_graph.onAbort(static_cast<HRESULT>(param1));
            finish = true;
        }
        events->FreeEventParams(code, param1, param2);
    }
    // The semaphore lives on this stack, so the clock must let go of it before run returns.
    if (advised) clock->Unadvise(cookie);
}

}  // namespace kel::widget
