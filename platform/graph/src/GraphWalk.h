#pragma once
// What the graph manager asks of pins and filters while it walks the graph; shared by the
// FilterGraph sources.

#include <utility>
#include <vector>

#include "com/ComPtr.h"
#include "graph/Enumerate.h"
#include "graph/Interfaces.h"

namespace kel::graph::walk {

PIN_DIRECTION directionOf(IPin* pin);
// The pin's filter, or null.
kel::com::ComPtr<IBaseFilter> filterOf(IPin* pin);
// The connected pin, or null.
kel::com::ComPtr<IPin> peerOf(IPin* pin);
using kel::graph::offeredTypes;
// Registered filters above "do not use" taking the type; none when the store is unreadable.
std::vector<CLSID> registeredFor(const GUID& major, const GUID& sub);
// A filter without output pins and with a connected input.
bool isRenderer(IBaseFilter* filter);
// The first filter downstream of filter along its first connected output.
kel::com::ComPtr<IBaseFilter> nextDownstream(IBaseFilter* filter);

}  // namespace kel::graph::walk
