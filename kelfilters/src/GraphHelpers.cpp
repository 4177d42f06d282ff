/*
 * Helpers for walking a filter graph through its pin connections: finding a pin's peer, a free pin
 * on a filter, or a filter of a given class further downstream. Pins and filters handed out on
 * success carry a reference that the caller must release. On failure the output pointers, if
 * valid, are left null.
 */
#include "GraphHelpers.h"

#include "com/ComPtr.h"

namespace kel::filters {

using namespace kel::base;
using kel::com::ComPtr;
using namespace kel::graph;

// Both results are set only when the peer and its filter are known, so a caller never gets one
// without the other.
HRESULT GetPeerPinAndFilter(IPin* pin, IPin** peerPin, IBaseFilter** peerFilter) {
    if (pin == nullptr || peerPin == nullptr || peerFilter == nullptr) return E_POINTER;
    *peerPin = nullptr;
    *peerFilter = nullptr;
    IPin* peer = nullptr;
    if (FAILED(pin->ConnectedTo(&peer)) || peer == nullptr) return E_FAIL;
    PIN_INFO info{};
    if (FAILED(peer->QueryPinInfo(&info))) {
        // ConnectedTo added a reference to the peer, which has to be given back on each failing
        // path.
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
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.put())) || !pins) return E_FAIL;
    IPin* candidate = nullptr;
    ULONG fetched = 0;
    while (pins->Next(1, &candidate, &fetched) == S_OK && fetched == 1) {
        ComPtr<IPin> held = ComPtr<IPin>::adopt(candidate);
        PIN_DIRECTION dir{};
        // Skipped candidates are released by the ComPtr that adopted them.
        if (FAILED(candidate->QueryDirection(&dir)) || dir != direction) continue;
        ComPtr<IPin> peer;
        if (candidate->ConnectedTo(peer.put()) == S_OK && peer) continue;
        *pin = held.detach();
        return S_OK;
    }
    return E_FAIL;
}

// Searches depth first, starting with the filter connected to outputPin. The input pin returned is
// the one through which the search reached the matching filter.
HRESULT FindDownstreamFilter(const GUID& clsid, IPin* outputPin, IBaseFilter** filter, IPin** inputPin) {
    if (outputPin == nullptr || filter == nullptr || inputPin == nullptr) return E_POINTER;
    *filter = nullptr;
    *inputPin = nullptr;
    PIN_DIRECTION dir{};
    if (FAILED(outputPin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) return E_UNEXPECTED;
    IPin* rawPeer = nullptr;
    IBaseFilter* rawFilter = nullptr;
    // An unconnected output fails here, which is what ends a branch of the recursion.
    if (HRESULT hr = GetPeerPinAndFilter(outputPin, &rawPeer, &rawFilter); FAILED(hr)) return hr;
    ComPtr<IPin> peer = ComPtr<IPin>::adopt(rawPeer);
    ComPtr<IBaseFilter> peerFilter = ComPtr<IBaseFilter>::adopt(rawFilter);
    CLSID found{};
    if (SUCCEEDED(peerFilter->GetClassID(&found)) && found == clsid) {
        *filter = peerFilter.detach();
        *inputPin = peer.detach();
        return S_OK;
    }
    ComPtr<IEnumPins> pins;
    if (FAILED(peerFilter->EnumPins(pins.put())) || !pins) return E_FAIL;
    IPin* candidate = nullptr;
    ULONG fetched = 0;
    while (pins->Next(1, &candidate, &fetched) == S_OK && fetched == 1) {
        ComPtr<IPin> held = ComPtr<IPin>::adopt(candidate);
        PIN_DIRECTION candidateDir{};
        if (FAILED(candidate->QueryDirection(&candidateDir)) || candidateDir != PINDIR_OUTPUT) continue;
        // A failed branch does not end the search. If a splitter's first output leads to a
        // renderer of another class, that call returns E_FAIL and the second output is tried.
        if (SUCCEEDED(FindDownstreamFilter(clsid, candidate, filter, inputPin))) return S_OK;
    }
    return E_FAIL;
}

}  // namespace kel::filters
