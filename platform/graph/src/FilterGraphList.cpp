// The graph manager's filter list, its states and clock, and what goes to its renderers
// (volume, video window).
#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

#include "Enumerator.h"
#include "GraphWalk.h"
#include "com/Guarded.h"
#include "graph/Enumerate.h"
#include "graph/FilterGraph.h"
#include "graph/SystemClock.h"

namespace kel::graph {

using namespace kel::base;
using namespace kel::graph::walk;
using kel::com::ComPtr;

namespace {

// The graph's filters as they were when the list was made.
class FilterSource {
public:
    using Item = IBaseFilter*;
    // Owns references to the filters, so those removed from the graph later can still be handed
    // out.
    explicit FilterSource(std::vector<ComPtr<IBaseFilter>> filters) : m_filters(std::move(filters)) {}
    // The copied list does not change after construction, so there is no lock to take and the
    // version stays at one value.
    NoGuard guard() const { return {}; }
    int version() const { return 0; }
    bool fetch(ULONG position, IBaseFilter*& item) {
        if (!has(position)) return false;
        item = m_filters[position].get();
        // The reference handed out belongs to the caller.
        item->AddRef();
        return true;
    }
    bool has(ULONG position) const { return position < m_filters.size(); }

private:
    std::vector<ComPtr<IBaseFilter>> m_filters;
};

}  // namespace

FilterGraph::FilterGraph(IUnknown* outer) : ComObject(outer) {}

// Takes the graph apart in order: stop the filters, break the connections, then tell each filter
// that it has left.
FilterGraph::~FilterGraph() {
    // Set before the lock is asked for, so that a Reconnect waiting on a streaming thread gives up
    // and does not hold up the stop.
    m_stopping.set();
    std::lock_guard lock(m_lock);
    stopLocked();
    // Connected pins hold their peers: break every connection before letting go.
    for (auto& entry : m_filters)
        for (auto& pin : pinsOf(entry.filter.get())) pin->Disconnect();
    for (auto& entry : m_filters) entry.filter->JoinFilterGraph(nullptr, nullptr);
}

bool FilterGraph::inGraph(IBaseFilter* filter) const {
    return std::any_of(m_filters.begin(), m_filters.end(),
                       [&](const Entry& e) { return e.filter.get() == filter; });
}

// Appends the filter under a name unique in the graph and lets it join. The same filter twice is
// refused; a name already in use is altered and reported with VFW_S_DUPLICATE_NAME, which is a
// success.
HRESULT FilterGraph::AddFilter(IBaseFilter* filter, const char16_t* name) {
    if (filter == nullptr) return E_POINTER;
    std::lock_guard lock(m_lock);
    if (inGraph(filter)) return E_INVALIDARG;
    std::u16string wanted = name != nullptr ? std::u16string(name) : std::u16string();
    // The name comes from the caller, else from the filter itself, else it is a fixed word.
    if (wanted.empty()) {
        FILTER_INFO info{};
        if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
            wanted = info.achName;
            // QueryFilterInfo returns the graph pointer with a reference, which has to be given
            // back.
            if (info.pGraph != nullptr) info.pGraph->Release();
        }
    }
    if (wanted.empty()) wanted = u"Filter";
    auto taken = [&](const std::u16string& candidate) {
        return std::any_of(m_filters.begin(), m_filters.end(),
                           [&](const Entry& e) { return e.name == candidate; });
    };
    std::u16string unique = wanted;
    // Counts up until the name is free: with "Decoder" and "Decoder 0001" taken, the result is
    // "Decoder 0002".
    for (int n = 1; taken(unique); ++n) {
        char digits[16];
        std::snprintf(digits, sizeof digits, " %04d", n);
        unique = wanted + std::u16string(digits, digits + std::char_traits<char>::length(digits));
    }
    HRESULT hr = kel::com::guarded([&] { m_filters.push_back({ComPtr<IBaseFilter>(filter), unique}); });
    if (FAILED(hr)) return hr;
    // The filter is told only after its entry is in the list, so a refusal is undone by dropping
    // the last entry.
    hr = filter->JoinFilterGraph(static_cast<IFilterGraph2*>(this), unique.c_str());
    if (FAILED(hr)) {
        m_filters.pop_back();
        return hr;
    }
    // A filter that comes late gets the clock the others were given by SetSyncSource.
    if (m_clock) filter->SetSyncSource(m_clock.get());
    return unique == wanted ? S_OK : VFW_S_DUPLICATE_NAME;
}

// Stops the filter, breaks its connections from both sides, takes away its clock and its graph,
// and then erases the entry. The order of the remaining filters is kept, which removeAddedSince
// depends on.
HRESULT FilterGraph::RemoveFilter(IBaseFilter* filter) {
    if (filter == nullptr) return E_POINTER;
    std::lock_guard lock(m_lock);
    auto it = std::find_if(m_filters.begin(), m_filters.end(),
                           [&](const Entry& e) { return e.filter.get() == filter; });
    if (it == m_filters.end()) return VFW_E_NOT_FOUND;
    // The list may hold the last reference, and the filter is still used until the function ends.
    ComPtr<IBaseFilter> hold = it->filter;
    if (m_state != State_Stopped) filter->Stop();
    for (auto& pin : pinsOf(filter)) {
        // Both ends are released, since each pin keeps its own record of the connection.
        if (ComPtr<IPin> peer = peerOf(pin.get())) {
            peer->Disconnect();
            pin->Disconnect();
        }
    }
    filter->SetSyncSource(nullptr);
    filter->JoinFilterGraph(nullptr, nullptr);
    m_filters.erase(it);
    return S_OK;
}

// Enumerates a copy of the list, so filters added or removed afterwards do not disturb an
// enumeration under way.
HRESULT FilterGraph::EnumFilters(IEnumFilters** filters) {
    if (filters == nullptr) return E_POINTER;
    *filters = nullptr;
    std::lock_guard lock(m_lock);
    return kel::com::guarded([&] {
        std::vector<ComPtr<IBaseFilter>> list;
        for (auto& entry : m_filters) list.push_back(entry.filter);
        return Enumerator<IEnumFilters, FilterSource>::create(FilterSource(std::move(list)), filters);
    });
}

HRESULT FilterGraph::FindFilterByName(const char16_t* name, IBaseFilter** filter) {
    if (name == nullptr || filter == nullptr) return E_POINTER;
    *filter = nullptr;
    std::lock_guard lock(m_lock);
    for (auto& entry : m_filters) {
        if (entry.name == name) {
            *filter = entry.filter.get();
            (*filter)->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

// State

std::vector<IBaseFilter*> FilterGraph::downstreamFirst() const {
    std::vector<IBaseFilter*> order;
    std::set<IBaseFilter*> seen;
    std::function<void(IBaseFilter*)> visit = [&](IBaseFilter* filter) {
        // Marked before going further, so filters reached by two paths appear once and a loop
        // comes to an end.
        if (!seen.insert(filter).second) return;
        for (auto& pin : pinsOf(filter)) {
            if (directionOf(pin.get()) != PINDIR_OUTPUT) continue;
            if (ComPtr<IPin> peer = peerOf(pin.get()))
                if (ComPtr<IBaseFilter> next = filterOf(peer.get()); next && inGraph(next.get()))
                    visit(next.get());
        }
        // Added after the visits to everything downstream, which is what yields the order.
        order.push_back(filter);
    };
    for (auto& entry : m_filters) visit(entry.filter.get());
    return order;
}

// Resets the completion state for a new run and fixes which renderers must report before
// EC_COMPLETE is queued. Called by pauseLocked when leaving the stopped state, before the filters
// are paused and can send events.
void FilterGraph::beginStreamingLocked() {
    // Filters are asked before the event lock is taken: their threads send events.
    std::set<IBaseFilter*> renderers;
    for (auto& entry : m_filters)
        if (isRenderer(entry.filter.get())) renderers.insert(entry.filter.get());
    std::lock_guard events(m_eventLock);
    m_renderers = std::move(renderers);
    m_completed.clear();
    m_completeSent = false;
    m_finished = false;
}

// Time since the start of the stream: frozen while paused, 0 when stopped or without a clock.
REFERENCE_TIME FilterGraph::streamTimeLocked() const {
    if (m_state == State_Paused) return m_pausedAt;
    if (m_state != State_Running || !m_clock) return 0;
    REFERENCE_TIME now = 0;
    m_clock->GetTime(&now);
    // A start time in the future would give a negative value; with a start of 500 and a clock at
    // 300 the result is 0.
    return std::max<REFERENCE_TIME>(0, now - m_start);
}

// Pauses from any state. Leaving the stopped state begins a new run at time 0; leaving the running
// state keeps the stream time reached so far.
HRESULT FilterGraph::pauseLocked() {
    if (!m_clockChosen) {
        // The first pause takes the system clock unless the caller chose one (or none).
        HRESULT hr = SetDefaultSyncSource();
        if (FAILED(hr)) return hr;
    }
    if (m_state == State_Stopped) {
        beginStreamingLocked();
        m_pausedAt = 0;
    } else if (m_state == State_Running) {
        // Read before m_state changes, since streamTimeLocked answers by state.
        m_pausedAt = streamTimeLocked();
    }
    for (IBaseFilter* filter : downstreamFirst())
        if (HRESULT hr = filter->Pause(); FAILED(hr)) return hr;
    // Set only when each filter has accepted the pause; a refusal returns earlier with the old
    // state still in place.
    m_state = State_Paused;
    return S_OK;
}

// Runs the filters with a common start time, going through pause first if the graph is stopped. A
// graph already running is left as it is, even when a start time is given.
HRESULT FilterGraph::runLocked(REFERENCE_TIME start, bool startGiven) {
    if (m_state == State_Stopped || m_state == State_Running) {
        if (m_state == State_Running) return S_OK;
        if (HRESULT hr = pauseLocked(); FAILED(hr)) return hr;
    }
    if (!startGiven) {
        REFERENCE_TIME now = 0;
        if (m_clock) m_clock->GetTime(&now);
        // Moves the start back by the time already played. Paused at 200 and resumed with the
        // clock at 1000, the start is 800, so the stream time goes on from 200.
        start = m_clock ? now - m_pausedAt : 0;
    }
    m_start = start;
    for (IBaseFilter* filter : downstreamFirst())
        if (HRESULT hr = filter->Run(start); FAILED(hr)) return hr;
    m_state = State_Running;
    return S_OK;
}

// Stops the filters and leaves the graph positioned where it was. It does nothing when already
// stopped.
HRESULT FilterGraph::stopLocked() {
    if (m_state == State_Stopped) return S_OK;
    // Computed first, because the stream time reads as 0 once the state is stopped.
    LONGLONG position = m_seekBase + streamTimeLocked();
    HRESULT result = S_OK;
    // Goes on after a failure so that no filter is left running, and returns the first failure.
    for (IBaseFilter* filter : downstreamFirst())
        if (HRESULT hr = filter->Stop(); FAILED(hr) && SUCCEEDED(result)) result = hr;
    m_state = State_Stopped;
    // The next run resumes where this one stopped.
    LONGLONG duration = 0;
    // A stop at or past the end goes back to the beginning, so the next run has something to play.
    // If the duration is unknown, the position is kept.
    if (SUCCEEDED(GetDuration(&duration)) && position >= duration) position = 0;
    for (auto& seeking : seekers())
        seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0);
    m_seekBase = position;
    m_pausedAt = 0;
    return result;
}

HRESULT FilterGraph::Run() {
    std::lock_guard lock(m_lock);
    return runLocked(0, false);
}

HRESULT FilterGraph::Run(REFERENCE_TIME start) {
    std::lock_guard lock(m_lock);
    return runLocked(start, true);
}

HRESULT FilterGraph::Pause() {
    std::lock_guard lock(m_lock);
    return pauseLocked();
}

// Signals m_stopping before waiting for the lock. Reconnect runs on a streaming thread and watches
// this event, so it gives way; otherwise the stop could wait for a filter whose thread waits for
// the lock.
HRESULT FilterGraph::Stop() {
    m_stopping.set();
    HRESULT hr;
    {
        std::lock_guard lock(m_lock);
        hr = stopLocked();
    }
    m_stopping.reset();
    return hr;
}

// Reports the graph's own state and then waits for the filters to settle into theirs. One filter
// still in transition makes the result VFW_S_STATE_INTERMEDIATE.
HRESULT FilterGraph::GetState(DWORD timeoutMs, FILTER_STATE* state) {
    if (state == nullptr) return E_POINTER;
    std::vector<ComPtr<IBaseFilter>> filters;
    {
        std::lock_guard lock(m_lock);
        *state = m_state;
        for (auto& entry : m_filters) filters.push_back(entry.filter);
    }
    // Waiting for filters happens outside the graph lock: their threads may need it.
    HRESULT result = S_OK;
    for (auto& filter : filters) {
        FILTER_STATE own;
        // The timeout applies to each filter in turn, so three filters at 100 ms may take up to
        // 300 ms.
        const HRESULT hr = filter->GetState(timeoutMs, &own);
        if (FAILED(hr)) return hr;
        if (hr == VFW_S_STATE_INTERMEDIATE) result = hr;
    }
    return result;
}

HRESULT FilterGraph::GetState(LONG timeoutMs, OAFilterState* state) {
    if (state == nullptr) return E_POINTER;
    FILTER_STATE own;
    // A negative timeout becomes an unlimited wait.
    const HRESULT hr = GetState(static_cast<DWORD>(timeoutMs < 0 ? kInfinite : timeoutMs), &own);
    *state = own;
    return hr;
}

// Passes through pause and waits there without limit, so the filters have finished their
// transition before they are stopped.
HRESULT FilterGraph::StopWhenReady() {
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
    FILTER_STATE state;
    hr = GetState(kInfinite, &state);
    if (FAILED(hr)) return hr;
    return Stop();
}

HRESULT FilterGraph::GetClassID(CLSID* clsid) {
    if (clsid == nullptr) return E_POINTER;
    *clsid = CLSID_FilterGraph;
    return S_OK;
}

HRESULT FilterGraph::SetDefaultSyncSource() {
    return kel::com::guarded([&] {
        ComPtr<IReferenceClock> clock = ComPtr<IReferenceClock>::adopt(new SystemClock());
        clock->AddRef();
        return SetSyncSource(clock.get());
    });
}
HRESULT FilterGraph::SetSyncSource(IReferenceClock* clock) {
    std::lock_guard lock(m_lock);
    // The clock may change only while stopped, as m_start and the stream time are measured against
    // it.
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    m_clock = clock;
    // Set for a null clock as well: choosing to have none also keeps pauseLocked from installing
    // the default.
    m_clockChosen = true;
    for (auto& entry : m_filters) entry.filter->SetSyncSource(clock);
    return S_OK;
}

HRESULT FilterGraph::GetSyncSource(IReferenceClock** clock) {
    if (clock == nullptr) return E_POINTER;
    std::lock_guard lock(m_lock);
    *clock = m_clock.get();
    if (*clock != nullptr) (*clock)->AddRef();
    return S_OK;
}

// Volume and video window

template <typename I>
std::vector<ComPtr<I>> FilterGraph::renderersAnswering() const {
    std::vector<ComPtr<I>> found;
    std::lock_guard lock(m_lock);
    for (auto& entry : m_filters) {
        const auto pins = pinsOf(entry.filter.get());
        if (std::any_of(pins.begin(), pins.end(),
                        [](auto& pin) { return directionOf(pin.get()) == PINDIR_OUTPUT; }))
            continue;
        ComPtr<I> answer;
        if (SUCCEEDED(entry.filter.queryInterface(answer))) found.push_back(std::move(answer));
    }
    return found;
}

namespace {

// Calls each (outside the graph lock); the first failure, after all were called.
template <typename I, typename Call>
HRESULT forwardToEach(const std::vector<ComPtr<I>>& targets, Call call) {
    // With nobody to take the call it fails, rather than reporting a setting that went nowhere.
    if (targets.empty()) return E_FAIL;
    HRESULT result = S_OK;
    for (auto& target : targets)
        if (HRESULT hr = call(target.get()); FAILED(hr) && SUCCEEDED(result)) result = hr;
    return result;
}

// For calls with a single answer or a single window: the first renderer in adding order takes
// them, and E_FAIL says there is none.
template <typename I, typename Call>
HRESULT forwardToFirst(const std::vector<ComPtr<I>>& targets, Call call) {
    return targets.empty() ? E_FAIL : call(targets.front().get());
}

}  // namespace

// Volume and balance are set on each audio renderer, but read back from the first.
HRESULT FilterGraph::put_Volume(LONG volume) {
    return forwardToEach(renderersAnswering<IBasicAudio>(),
                         [&](IBasicAudio* a) { return a->put_Volume(volume); });
}

HRESULT FilterGraph::get_Volume(LONG* volume) {
    if (volume == nullptr) return E_POINTER;
    return forwardToFirst(renderersAnswering<IBasicAudio>(),
                          [&](IBasicAudio* a) { return a->get_Volume(volume); });
}

HRESULT FilterGraph::put_Balance(LONG balance) {
    return forwardToEach(renderersAnswering<IBasicAudio>(),
                         [&](IBasicAudio* a) { return a->put_Balance(balance); });
}

HRESULT FilterGraph::get_Balance(LONG* balance) {
    if (balance == nullptr) return E_POINTER;
    return forwardToFirst(renderersAnswering<IBasicAudio>(),
                          [&](IBasicAudio* a) { return a->get_Balance(balance); });
}

// The window calls go to the first video renderer only, even if the graph has several.
HRESULT FilterGraph::put_Owner(OAHWND owner) {
    return forwardToFirst(renderersAnswering<IVideoWindow>(),
                          [&](IVideoWindow* w) { return w->put_Owner(owner); });
}

HRESULT FilterGraph::put_WindowStyle(LONG style) {
    return forwardToFirst(renderersAnswering<IVideoWindow>(),
                          [&](IVideoWindow* w) { return w->put_WindowStyle(style); });
}

HRESULT FilterGraph::put_MessageDrain(OAHWND drain) {
    return forwardToFirst(renderersAnswering<IVideoWindow>(),
                          [&](IVideoWindow* w) { return w->put_MessageDrain(drain); });
}

HRESULT FilterGraph::SetWindowPosition(LONG left, LONG top, LONG width, LONG height) {
    return forwardToFirst(renderersAnswering<IVideoWindow>(),
                          [&](IVideoWindow* w) { return w->SetWindowPosition(left, top, width, height); });
}

HRESULT FilterGraph::put_Visible(OABOOL visible) {
    return forwardToFirst(renderersAnswering<IVideoWindow>(),
                          [&](IVideoWindow* w) { return w->put_Visible(visible); });
}

}  // namespace kel::graph
