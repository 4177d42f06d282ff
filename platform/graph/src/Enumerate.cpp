/*
 * Turns the COM enumerators into plain vectors, so that callers can loop over pins, filters and
 * types, and change connections while they do, without handling references. A failure to get the
 * enumerator gives an empty vector; an error during the walk ends it with what was gathered so
 * far.
 */
#include "graph/Enumerate.h"

#include <algorithm>

namespace kel::graph {

using namespace kel::base;
using kel::com::ComPtr;

std::vector<ComPtr<IPin>> pinsOf(IBaseFilter* filter) {
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> list;
    if (FAILED(filter->EnumPins(list.put()))) return pins;
    IPin* pin = nullptr;
    ULONG fetched = 0;
    while (list->Next(1, &pin, &fetched) == S_OK) pins.push_back(ComPtr<IPin>::adopt(pin));
    return pins;
}

std::vector<ComPtr<IBaseFilter>> filtersOf(IFilterGraph* graph) {
    std::vector<ComPtr<IBaseFilter>> filters;
    ComPtr<IEnumFilters> list;
    if (FAILED(graph->EnumFilters(list.put()))) return filters;
    IBaseFilter* filter = nullptr;
    ULONG fetched = 0;
    while (list->Next(1, &filter, &fetched) == S_OK) filters.push_back(ComPtr<IBaseFilter>::adopt(filter));
    return filters;
}

std::vector<std::pair<GUID, GUID>> offeredTypes(IPin* pin) {
    std::vector<std::pair<GUID, GUID>> types;
    ComPtr<IEnumMediaTypes> list;
    if (FAILED(pin->EnumMediaTypes(list.put()))) return types;
    MediaType* type = nullptr;
    ULONG fetched = 0;
    while (list->Next(1, &type, &fetched) == S_OK) {
        std::pair<GUID, GUID> pair{type->majortype, type->subtype};
        delete type;
        // Kept in the pin's order, with repeats dropped: A, B, A gives A, B.
        if (std::find(types.begin(), types.end(), pair) == types.end()) types.push_back(pair);
    }
    return types;
}

}  // namespace kel::graph
