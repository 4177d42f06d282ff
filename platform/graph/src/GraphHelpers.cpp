#include "graph/GraphHelpers.h"

#include "com/Activation.h"
#include "com/ComPtr.h"

namespace kel::graph {

using namespace kel::base;
using kel::com::ComPtr;

namespace {

// Walks the pins of the filter in enumeration order until visit returns true.
template <typename Visit>
HRESULT forEachPin(IBaseFilter* filter, Visit visit) {
    ComPtr<IEnumPins> pins;
    if (HRESULT hr = filter->EnumPins(pins.put()); FAILED(hr) || !pins) return FAILED(hr) ? hr : E_FAIL;
    IPin* candidate = nullptr;
    ULONG fetched = 0;
    while (pins->Next(1, &candidate, &fetched) == S_OK && fetched == 1) {
        ComPtr<IPin> held = ComPtr<IPin>::adopt(candidate);
        PIN_DIRECTION direction{};
        if (FAILED(candidate->QueryDirection(&direction))) continue;
        if (visit(held, direction)) return S_OK;
    }
    return S_FALSE;
}

// Searches along connections away from the pin in its direction for a filter of class
// clsid; the pin on that filter through which it was reached. unlisted: the result when a
// filter's pins cannot be enumerated.
HRESULT findAlong(const CLSID& clsid, IPin* pin, PIN_DIRECTION direction, HRESULT unlisted,
                  IBaseFilter** filter, IPin** reached) {
    if (pin == nullptr || filter == nullptr || reached == nullptr) return E_POINTER;
    *filter = nullptr;
    *reached = nullptr;
    PIN_DIRECTION dir{};
    if (FAILED(pin->QueryDirection(&dir)) || dir != direction) return E_UNEXPECTED;
    IPin* rawPeer = nullptr;
    IBaseFilter* rawFilter = nullptr;
    if (HRESULT hr = GetPeerPinAndFilter(pin, &rawPeer, &rawFilter); FAILED(hr)) return hr;
    ComPtr<IPin> peer = ComPtr<IPin>::adopt(rawPeer);
    ComPtr<IBaseFilter> peerFilter = ComPtr<IBaseFilter>::adopt(rawFilter);
    CLSID found{};
    if (SUCCEEDED(peerFilter->GetClassID(&found)) && found == clsid) {
        *filter = peerFilter.detach();
        *reached = peer.detach();
        return S_OK;
    }
    const HRESULT walked =
        forEachPin(peerFilter.get(), [&](ComPtr<IPin>& candidate, PIN_DIRECTION candidateDir) {
            return candidateDir == direction &&
                   SUCCEEDED(findAlong(clsid, candidate.get(), direction, unlisted, filter, reached));
        });
    if (walked == S_OK) return S_OK;
    return FAILED(walked) ? unlisted : E_FAIL;
}

}  // namespace

HRESULT CreateFilterGraph(IGraphBuilder** builder, IFilterGraph** graph, IMediaControl** control,
                          IMediaEventEx** events) {
    if ((builder != nullptr && *builder != nullptr) || (graph != nullptr && *graph != nullptr) ||
        (control != nullptr && *control != nullptr) || (events != nullptr && *events != nullptr))
        return E_POINTER;
    ComPtr<IGraphBuilder> created;
    // The slot stores the pointer when the creating statement ends.
    const HRESULT hr = kel::com::CoCreateInstance(CLSID_FilterGraph, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                                  IGraphBuilder::kIid, created.putVoid());
    if (FAILED(hr) || !created) return E_FAIL;
    ComPtr<IFilterGraph> asGraph;
    ComPtr<IMediaControl> asControl;
    ComPtr<IMediaEventEx> asEvents;
    if ((graph != nullptr && FAILED(created.queryInterface(asGraph))) ||
        (control != nullptr && FAILED(created.queryInterface(asControl))) ||
        (events != nullptr && FAILED(created.queryInterface(asEvents))))
        return E_FAIL;
    if (graph != nullptr) *graph = asGraph.detach();
    if (control != nullptr) *control = asControl.detach();
    if (events != nullptr) *events = asEvents.detach();
    if (builder != nullptr) *builder = created.detach();
    return S_OK;
}

HRESULT AddFilterByCLSID(IGraphBuilder* graph, const CLSID& clsid, const char16_t* name,
                         IBaseFilter** filter) {
    if (graph == nullptr || filter == nullptr) return E_POINTER;
    *filter = nullptr;
    ComPtr<IBaseFilter> created;
    if (HRESULT hr = kel::com::CoCreateInstance(clsid, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                                IBaseFilter::kIid, created.putVoid());
        FAILED(hr))
        return hr;
    if (HRESULT hr = graph->AddFilter(created.get(), name); FAILED(hr)) return hr;
    *filter = created.detach();
    return S_OK;
}

HRESULT ConnectPinToFilter(IGraphBuilder* graph, IPin* output, IBaseFilter* filter) {
    if (graph == nullptr || output == nullptr || filter == nullptr) return E_POINTER;
    ComPtr<IPin> input;
    if (HRESULT hr = GetUnconnectedPin(filter, PINDIR_INPUT, input.put()); FAILED(hr)) return hr;
    return graph->Connect(output, input.get());
}

HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* source, IBaseFilter* destination) {
    if (graph == nullptr || source == nullptr || destination == nullptr) return E_POINTER;
    ComPtr<IPin> output;
    if (HRESULT hr = GetUnconnectedPin(source, PINDIR_OUTPUT, output.put()); FAILED(hr)) return hr;
    return ConnectPinToFilter(graph, output.get(), destination);
}

HRESULT GetPeerPinAndFilter(IPin* pin, IPin** peerPin, IBaseFilter** peerFilter) {
    if (pin == nullptr || peerPin == nullptr || peerFilter == nullptr) return E_POINTER;
    *peerPin = nullptr;
    *peerFilter = nullptr;
    IPin* peer = nullptr;
    if (FAILED(pin->ConnectedTo(&peer)) || peer == nullptr) return E_FAIL;
    PIN_INFO info{};
    if (FAILED(peer->QueryPinInfo(&info))) {
        peer->Release();
        return E_FAIL;
    }
    if (info.pFilter == nullptr) {
        peer->Release();
        return E_UNEXPECTED;
    }
    *peerPin = peer;
    *peerFilter = info.pFilter;
    return S_OK;
}

HRESULT GetUnconnectedPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin) {
    if (filter == nullptr || pin == nullptr) return E_POINTER;
    *pin = nullptr;
    const HRESULT hr = forEachPin(filter, [&](ComPtr<IPin>& candidate, PIN_DIRECTION dir) {
        if (dir != direction) return false;
        ComPtr<IPin> peer;
        if (candidate->ConnectedTo(peer.put()) == S_OK && peer) return false;
        *pin = candidate.detach();
        return true;
    });
    return hr == S_OK ? S_OK : E_FAIL;
}

HRESULT FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin) {
    if (filter == nullptr || pin == nullptr) return E_POINTER;
    *pin = nullptr;
    const HRESULT hr = forEachPin(filter, [&](ComPtr<IPin>& candidate, PIN_DIRECTION dir) {
        if (dir != direction) return false;
        *pin = candidate.detach();
        return true;
    });
    if (FAILED(hr)) return hr;
    return hr == S_OK ? S_OK : E_UNEXPECTED;
}

HRESULT FindChainEnds(IPin* pin, IBaseFilter** first, IBaseFilter** last) {
    if (pin == nullptr || first == nullptr || last == nullptr) return E_POINTER;
    *first = nullptr;
    *last = nullptr;
    PIN_DIRECTION direction{};
    if (FAILED(pin->QueryDirection(&direction))) return E_FAIL;
    ComPtr<IPin> at(pin);
    ComPtr<IBaseFilter> firstFound;
    ComPtr<IBaseFilter> lastFound;
    // A chain that leads back into itself ends where it would repeat a filter.
    for (int steps = 0; steps < 4096; ++steps) {
        IPin* rawPeer = nullptr;
        IBaseFilter* rawFilter = nullptr;
        if (FAILED(GetPeerPinAndFilter(at.get(), &rawPeer, &rawFilter))) break;
        ComPtr<IPin> peer = ComPtr<IPin>::adopt(rawPeer);
        ComPtr<IBaseFilter> filter = ComPtr<IBaseFilter>::adopt(rawFilter);
        if (!firstFound) firstFound = filter;
        lastFound = filter;
        ComPtr<IPin> next;
        if (FAILED(FindPinByDirection(filter.get(), direction, next.put()))) break;
        at = next;
    }
    *first = firstFound.detach();
    *last = lastFound.detach();
    return S_OK;
}

HRESULT FindDownstreamFilter(const CLSID& clsid, IPin* outputPin, IBaseFilter** filter, IPin** inputPin) {
    // Downstream, a filter whose pins cannot be enumerated is a dead end like any other.
    return findAlong(clsid, outputPin, PINDIR_OUTPUT, E_FAIL, filter, inputPin);
}

HRESULT FindUpstreamFilterByCLSID(const CLSID& clsid, IPin* inputPin, IBaseFilter** filter,
                                  IPin** outputPin) {
    return findAlong(clsid, inputPin, PINDIR_INPUT, E_UNEXPECTED, filter, outputPin);
}

}  // namespace kel::graph
