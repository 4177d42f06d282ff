#pragma once
// The pins of a filter and the filters of a graph as lists of references.

#include <utility>
#include <vector>

#include "com/ComPtr.h"
#include "graph/Interfaces.h"

namespace kel::graph {

// Empty when the filter does not enumerate its pins.
std::vector<kel::com::ComPtr<IPin>> pinsOf(IBaseFilter* filter);
// The distinct major type and subtype pairs a pin offers, in its order.
std::vector<std::pair<GUID, GUID>> offeredTypes(IPin* pin);
// Empty when the graph does not enumerate its filters.
std::vector<kel::com::ComPtr<IBaseFilter>> filtersOf(IFilterGraph* graph);

}  // namespace kel::graph
