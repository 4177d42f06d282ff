/*
 * Carries a filter through its stopped, paused and running states and passes each change on to its
 * connected pins. Run goes through Pause when the filter is stopped, so pins are made active
 * before they are run. m_filterLock serialises state changes and joining a graph, while
 * m_clockLock alone is enough for reading the clock. Pins are listed through an enumerator over
 * PinSource, and events go to the sink that JoinFilterGraph took from the graph.
 */
#include "graph/BaseFilter.h"

#include <algorithm>

#include "Enumerator.h"
#include "com/Guarded.h"
#include "graph/BasePin.h"

namespace kel::graph {

using namespace kel::base;
using kel::com::ComPtr;

// Cuts the text to the fixed field and terminates it: 200 characters give 127 copied and the
// terminator at index 127.
void copyName(char16_t (&field)[128], std::u16string_view text) {
    const std::size_t n = std::min<std::size_t>(text.size(), 127);
    std::copy_n(text.begin(), n, field);
    field[n] = u'\0';
}

BaseFilter::BaseFilter(const CLSID& clsid, std::u16string name, IUnknown* outer)
    : ComObject(outer), m_clsid(clsid), m_name(std::move(name)) {}

BaseFilter::~BaseFilter() = default;

HRESULT BaseFilter::GetClassID(CLSID* clsid) {
    if (clsid == nullptr) return E_POINTER;
    *clsid = m_clsid;
    return S_OK;
}

HRESULT BaseFilter::Stop() {
    ScopedLock lock(m_filterLock);
    HRESULT result = S_OK;
    if (m_state != State_Stopped) {
        for (int i = 0, n = GetPinCount(); i < n; ++i) {
            BasePin* pin = GetPin(i);
            if (pin == nullptr || !pin->isConnected()) continue;
            const HRESULT hr = pin->Inactive();
            // A failing pin does not keep the others from being stopped; the first failure is the
            // one returned.
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
    }
    m_state = State_Stopped;
    return result;
}

HRESULT BaseFilter::Pause() {
    ScopedLock lock(m_filterLock);
    if (m_state == State_Stopped) {
        for (int i = 0, n = GetPinCount(); i < n; ++i) {
            BasePin* pin = GetPin(i);
            if (pin == nullptr || !pin->isConnected()) continue;
            const HRESULT hr = pin->Active();
            if (FAILED(hr)) return hr;
        }
    }
    m_state = State_Paused;
    return S_OK;
}

HRESULT BaseFilter::Run(REFERENCE_TIME start) {
    ScopedLock lock(m_filterLock);
    m_start = start;
    if (m_state == State_Stopped) {
        // Takes m_filterLock a second time on the same thread, so that lock has to be recursive.
        // As an interface method, Pause also reaches a derived filter's override.
        const HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    if (m_state != State_Running) {
        for (int i = 0, n = GetPinCount(); i < n; ++i) {
            BasePin* pin = GetPin(i);
            if (pin == nullptr || !pin->isConnected()) continue;
            const HRESULT hr = pin->Run(start);
            if (FAILED(hr)) return hr;
        }
    }
    m_state = State_Running;
    return S_OK;
}

HRESULT BaseFilter::GetState(DWORD, FILTER_STATE* state) {
    if (state == nullptr) return E_POINTER;
    *state = m_state;
    return S_OK;
}

HRESULT BaseFilter::SetSyncSource(IReferenceClock* clock) {
    ScopedLock lock(m_filterLock);
    std::lock_guard clockLock(m_clockLock);
    m_clock = clock;
    return S_OK;
}

HRESULT BaseFilter::GetSyncSource(IReferenceClock** clock) {
    if (clock == nullptr) return E_POINTER;
    // The filter lock is not taken, so the clock can be fetched while another thread holds that
    // lock during a state change.
    std::lock_guard lock(m_clockLock);
    *clock = m_clock.get();
    if (*clock != nullptr) (*clock)->AddRef();
    return S_OK;
}

ComPtr<IReferenceClock> BaseFilter::clock() {
    std::lock_guard lock(m_clockLock);
    return m_clock;
}

namespace {

// A filter's pins, in the filter's order; a change of the pin version makes it stale.
class PinSource {
public:
    using Item = IPin*;
    // m_hold keeps the filter alive for as long as this source exists.
    explicit PinSource(BaseFilter& filter) : m_filter(&filter), m_hold(static_cast<IBaseFilter*>(&filter)) {}
    kel::base::ScopedLock guard() const { return kel::base::ScopedLock(m_filter->filterLock()); }
    int version() const { return m_filter->pinVersion(); }
    bool fetch(ULONG position, IPin*& item) {
        // GetPin may still return null within the count, and that too reports no item.
        BasePin* pin = has(position) ? m_filter->GetPin(static_cast<int>(position)) : nullptr;
        if (pin == nullptr) return false;
        pin->AddRef();
        item = pin;
        return true;
    }
    // A negative count is taken as 0; cast directly to ULONG it would admit nearly every position.
    bool has(ULONG position) { return position < static_cast<ULONG>(std::max(0, m_filter->GetPinCount())); }

private:
    BaseFilter* m_filter;
    ComPtr<IBaseFilter> m_hold;
};

}  // namespace

HRESULT BaseFilter::EnumPins(IEnumPins** pins) {
    return Enumerator<IEnumPins, PinSource>::create(PinSource(*this), pins);
}

HRESULT BaseFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (info == nullptr) return E_POINTER;
    ScopedLock lock(m_filterLock);
    copyName(info->achName, m_name);
    info->pGraph = m_graph;
    // The caller owns this reference and must release pGraph.
    if (m_graph != nullptr) m_graph->AddRef();
    return S_OK;
}

// A null graph clears the graph and the sink but keeps the name. A null name also leaves the
// present one.
HRESULT BaseFilter::JoinFilterGraph(IFilterGraph* graph, const char16_t* name) {
    ScopedLock lock(m_filterLock);
    m_graph = graph;
    m_sink = nullptr;
    if (graph != nullptr) {
        // The sink belongs to the graph, which holds this filter: no reference is kept.
        void* sink = nullptr;
        if (SUCCEEDED(graph->QueryInterface(IMediaEventSink::kIid, &sink))) {
            static_cast<IMediaEventSink*>(sink)->Release();
            m_sink = static_cast<IMediaEventSink*>(sink);
        }
        if (name != nullptr) m_name = name;
    }
    return S_OK;
}

HRESULT BaseFilter::Register() {
    const FilterSetup* setup = GetSetupData();
    if (setup == nullptr) return E_NOTIMPL;
    return FilterMapper().RegisterFilter(setup);
}

HRESULT BaseFilter::Unregister() {
    const FilterSetup* setup = GetSetupData();
    if (setup == nullptr) return E_NOTIMPL;
    return FilterMapper().UnregisterFilter(*setup->clsid);
}

HRESULT BaseFilter::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
    // Loaded once, so the null test and the call use the same pointer even if JoinFilterGraph
    // changes m_sink in between.
    IMediaEventSink* sink = m_sink.load();
    if (sink == nullptr) return E_NOTIMPL;
    return sink->Notify(code, param1, param2);
}

}  // namespace kel::graph
