/*
 * Answers the questions asked while stepping through a filter graph: from pin directions and
 * connections it tells whether a filter ends a chain and which filter follows. Failed pin queries
 * turn into a default, null or an empty result, so callers get no HRESULT.
 */
#include "GraphWalk.h"

#include <algorithm>
#include <exception>

#include "graph/Enumerate.h"
#include "graph/FilterMapper.h"

namespace kel::graph::walk {

using namespace kel::base;
using kel::com::ComPtr;

PIN_DIRECTION directionOf(IPin* pin) {
    // A failed query leaves this preset, so such a pin counts as an input.
    PIN_DIRECTION direction = PINDIR_INPUT;
    pin->QueryDirection(&direction);
    return direction;
}

ComPtr<IBaseFilter> filterOf(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
    // QueryPinInfo hands out pFilter with a reference; adopt takes it over, so it is released
    // once.
    return ComPtr<IBaseFilter>::adopt(info.pFilter);
}

ComPtr<IPin> peerOf(IPin* pin) {
    ComPtr<IPin> peer;
    pin->ConnectedTo(peer.put());
    return peer;
}

std::vector<CLSID> registeredFor(const GUID& major, const GUID& sub) {
    try {
        return FilterMapper::matching(MERIT_DO_NOT_USE + 1, &major, &sub);
    } catch (const std::exception&) {
        return {};
    }
}

bool isRenderer(IBaseFilter* filter) {
    bool connectedInput = false;
    for (auto& pin : pinsOf(filter)) {
        // An output pin rules the filter out even when it is unconnected.
        if (directionOf(pin.get()) == PINDIR_OUTPUT) return false;
        if (peerOf(pin.get())) connectedInput = true;
    }
    return connectedInput;
}

ComPtr<IBaseFilter> nextDownstream(IBaseFilter* filter) {
    for (auto& pin : pinsOf(filter)) {
        if (directionOf(pin.get()) != PINDIR_OUTPUT) continue;
        if (ComPtr<IPin> peer = peerOf(pin.get())) return filterOf(peer.get());
    }
    return nullptr;
}

}  // namespace kel::graph::walk
