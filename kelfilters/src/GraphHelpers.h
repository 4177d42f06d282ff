#pragma once
// Walks over a graph's pins and filters: a pin's peer and its filter, a filter's first
// free pin of a direction, and the first filter of a class downstream of an output pin.

#include "graph/Interfaces.h"
#include "kelfilters/KelFilterIds.h"

namespace kel::filters {

using kel::graph::IBaseFilter;
using kel::graph::IPin;
using kel::graph::PIN_DIRECTION;

// E_POINTER for a null argument; E_FAIL when the pin is unconnected or its peer's
// information cannot be read; E_UNEXPECTED when the peer has no filter. Both outputs
// are cleared first and carry a reference each on success.
HRESULT GetPeerPinAndFilter(IPin* pin, IPin** peerPin, IBaseFilter** peerFilter);
// The first pin of the direction that is not connected, in enumeration order; E_FAIL
// when there is none.
HRESULT GetUnconnectedPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin);
// Depth first, in enumeration order: the first filter of class clsid downstream of the
// output pin, with the input pin through which it was reached. E_UNEXPECTED when the pin
// is not an output pin; E_FAIL when no branch reaches such a filter.
HRESULT FindDownstreamFilter(const kel::base::GUID& clsid, IPin* outputPin, IBaseFilter** filter,
                             IPin** inputPin);

}  // namespace kel::filters
