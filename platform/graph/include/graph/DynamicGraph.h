#pragma once
// Changing a running graph: an end pin that takes part in reconnection while active, the
// reconnection of a running chain, and the removal of a chain of filters.

#include "base/Event.h"
#include "graph/Interfaces.h"

namespace kel::graph {

// Answered by an input pin at the end of a chain that can be rebuilt while running.
struct IPinConnection : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{87BAFDF5-63BB-4939-B391-A7781F02C91B}");
    using Base = IUnknown;
    // S_OK when the pin could take the type without stopping.
    virtual HRESULT DynamicQueryAccept(const MediaType* type) = 0;
    // The next end of stream sets event instead of ending the stream (null: no longer).
    virtual HRESULT NotifyEndOfStream(kel::base::Event* event) = 0;
    virtual HRESULT IsEndPin() = 0;
    // Disconnects while the filter is active.
    virtual HRESULT DynamicDisconnect() = 0;
};

struct IGraphConfig : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{C5CDD2C1-C590-47EE-9346-B9BA2BCB4CD6}");
    using Base = IUnknown;
    // From output's own streaming thread while the graph runs: drains the chain between
    // output and the end pin input (end of stream up to input), takes its filters out and
    // connects output to input again (through filter when given, else as Connect does,
    // output's first connection with type), bringing new filters to the graph's state.
    // VFW_E_STATE_CHANGED, with nothing changed, when abort is set or the graph stops
    // before the chain drained. flags: 0; no flag is offered (E_INVALIDARG, nothing changed).
    virtual HRESULT Reconnect(IPin* output, IPin* input, const MediaType* type, IBaseFilter* filter,
                              kel::base::Event* abort, DWORD flags) = 0;
};

struct IFilterChain : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{C27B1CEF-3DA8-4AAD-A7DE-B40401410C44}");
    using Base = IUnknown;
    // Stops, disconnects and removes start and the filters after it along their first
    // connected outputs, up to and including end (null: to the end of the chain).
    virtual HRESULT RemoveChain(IBaseFilter* start, IBaseFilter* end) = 0;
};

}  // namespace kel::graph
