#pragma once
// Helpers over a graph's filters and pins for the code that builds and changes graphs:
// creating a graph and filters, connecting them, and walking along connections. Each
// returns E_POINTER for a null argument; outputs are cleared first and carry a
// reference each on success.

#include "graph/GraphControl.h"
#include "graph/Interfaces.h"

namespace kel::graph {

// A new in-process filter graph, asked for each interface whose out-pointer is given
// (each must hold null, else E_POINTER); E_FAIL when a step fails, with nothing held.
HRESULT CreateFilterGraph(IGraphBuilder** builder, IFilterGraph** graph, IMediaControl** control,
                          IMediaEventEx** events);
// Creates the filter in-process and adds it to the graph under the name.
HRESULT AddFilterByCLSID(IGraphBuilder* graph, const CLSID& clsid, const char16_t* name,
                         IBaseFilter** filter);
// Connects the output pin to the filter's first unconnected input, with whatever the
// graph inserts between them.
HRESULT ConnectPinToFilter(IGraphBuilder* graph, IPin* output, IBaseFilter* filter);
// The source's first unconnected output to the destination's first unconnected input.
HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* source, IBaseFilter* destination);

// E_FAIL when the pin is unconnected or its peer's information cannot be read;
// E_UNEXPECTED when the peer has no filter.
HRESULT GetPeerPinAndFilter(IPin* pin, IPin** peerPin, IBaseFilter** peerFilter);
// The first pin of the direction that is not connected, in enumeration order; E_FAIL
// when there is none.
HRESULT GetUnconnectedPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin);
// The first pin of the direction, connected or not; E_UNEXPECTED when there is none, an
// enumeration failure unchanged.
HRESULT FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin);
// From the pin along its connections, through each filter's first pin of the pin's
// direction, to where the chain ends: the first and the last filter reached (both null
// when the pin is unconnected, the same filter twice for a chain of one). E_FAIL when the
// pin's direction cannot be read.
HRESULT FindChainEnds(IPin* pin, IBaseFilter** first, IBaseFilter** last);
// Depth first, in enumeration order: the first filter of class clsid downstream of the
// output pin, with the input pin through which it was reached. E_UNEXPECTED when the pin
// is not an output pin; E_FAIL when no branch reaches such a filter.
HRESULT FindDownstreamFilter(const CLSID& clsid, IPin* outputPin, IBaseFilter** filter, IPin** inputPin);
// The upstream mirror: the first filter of class clsid upstream of the input pin, with
// the output pin through which it was reached. E_UNEXPECTED when the pin is an output
// pin or a filter's pins cannot be enumerated; E_FAIL when no branch reaches one.
HRESULT FindUpstreamFilterByCLSID(const CLSID& clsid, IPin* inputPin, IBaseFilter** filter, IPin** outputPin);

}  // namespace kel::graph
