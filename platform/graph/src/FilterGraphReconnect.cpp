// Changes while running: a reconnection for a new format and taking out a chain.
#include <algorithm>
#include <mutex>

#include "GraphWalk.h"
#include "graph/Enumerate.h"
#include "graph/FilterGraph.h"

namespace kel::graph {

using namespace kel::base;
using namespace kel::graph::walk;
using kel::com::ComPtr;

// Replaces what lies between two connected pins without stopping the graph: drain the old chain,
// take it out, connect again through the given filter or through registered ones, and bring the
// new filters to the graph's state. Called on a streaming thread, it waits for the drain without
// the graph lock, and an abort or a stop ends that wait with VFW_E_STATE_CHANGED before any filter
// is removed.
HRESULT FilterGraph::Reconnect(IPin* output, IPin* input, const MediaType* type, IBaseFilter* filter,
                               Event* abort, DWORD flags) {
    if (output == nullptr || input == nullptr) return E_POINTER;
    // No flag is offered: one asked for is refused rather than passed over.
    if (flags != 0) return E_INVALIDARG;
    if (directionOf(output) != PINDIR_OUTPUT || directionOf(input) != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    ComPtr<IPinConnection> end;
    // The success code alone is not enough: IsEndPin may succeed with an answer other than S_OK,
    // which means no.
    if (FAILED(ComPtr<IPin>(input).queryInterface(end)) || end->IsEndPin() != S_OK) return E_NOINTERFACE;
    if (abort != nullptr && abort->wait(0)) return VFW_E_STATE_CHANGED;

    // Drain the chain: end of stream from output's peer down to the end pin.
    Event drained(ResetMode::Manual);
    // Registered before the end of stream is sent, since a short chain may deliver it at once.
    end->NotifyEndOfStream(&drained);
    if (ComPtr<IPin> peer = peerOf(output)) {
        // With the pins joined directly there is nothing in between to drain.
        if (peer.get() == input)
            drained.set();
        else
            peer->EndOfStream();
    } else {
        drained.set();
    }
    // Takes the abort event's place when none was given, so the wait list has three entries either
    // way and index 2 is the drain.
    Event never(ResetMode::Manual);
    Event* abortEvent = abort != nullptr ? abort : &never;
    const WaitResult woken = waitForAny({abortEvent, &m_stopping, &drained}, kInfinite);
    // The event is a local, so the pin must forget it before the function returns by any path.
    end->NotifyEndOfStream(nullptr);
    if (woken.status != WaitStatus::Signalled || woken.index != 2) return VFW_E_STATE_CHANGED;

    // The graph lock, giving way to a stop that waits for this (streaming) thread.
    if (!m_lock.lockUnless({abortEvent, &m_stopping})) return VFW_E_STATE_CHANGED;
    std::lock_guard lock(m_lock, std::adopt_lock);

    // Take out the filters between output and input.
    ComPtr<IBaseFilter> last = filterOf(input);
    std::vector<ComPtr<IBaseFilter>> between;
    if (ComPtr<IPin> peer = peerOf(output)) {
        // The chain has to be walked while it is still connected. The limit of 64 ends the walk if
        // the filters form a loop.
        for (ComPtr<IBaseFilter> f = filterOf(peer.get()); f && f != last && between.size() < 64;
             f = nextDownstream(f.get()))
            between.push_back(f);
    }
    // Stopped before their pins are disconnected, and held by between until the function ends.
    for (auto& f : between) f->Stop();
    if (HRESULT hr = output->Disconnect(); FAILED(hr)) return hr;
    if (HRESULT hr = end->DynamicDisconnect(); FAILED(hr)) return hr;
    for (auto& f : between) RemoveFilter(f.get());

    // Connect again, then bring what was added to the graph's state, downstream first.
    const std::size_t before = m_filters.size();
    HRESULT hr = S_OK;
    // A given filter must connect on both sides. Further pins of a direction are tried until one
    // accepts, and a single side is not enough.
    if (filter != nullptr) {
        if (!inGraph(filter)) hr = AddFilter(filter, nullptr);
        bool in = false, out = false;
        for (auto& pin : pinsOf(filter)) {
            if (FAILED(hr)) break;
            if (directionOf(pin.get()) == PINDIR_INPUT && !in)
                in = SUCCEEDED(output->Connect(pin.get(), type));
            else if (directionOf(pin.get()) == PINDIR_OUTPUT && !out)
                out = SUCCEEDED(pin->Connect(input, nullptr));
        }
        if (SUCCEEDED(hr) && !(in && out)) hr = VFW_E_CANNOT_CONNECT;
    } else if (FAILED(output->Connect(input, type))) {
        std::vector<CLSID> chain;
        if (!connectThrough(output, input, chain)) hr = VFW_E_CANNOT_CONNECT;
    }
    if (FAILED(hr)) {
        // Removes filters added by this call; a given filter that was in the graph before stays.
        removeAddedSince(before);
        return hr;
    }
    std::vector<IBaseFilter*> added;
    for (std::size_t i = before; i < m_filters.size(); ++i) added.push_back(m_filters[i].filter.get());
    // A given filter that was already in the graph is not among the new entries but needs its
    // state set just the same.
    if (filter != nullptr && std::find(added.begin(), added.end(), filter) == added.end())
        added.push_back(filter);
    for (IBaseFilter* f : downstreamFirst()) {
        if (std::find(added.begin(), added.end(), f) == added.end()) continue;
        // A running graph takes its new filters through pause and then run. They get the same
        // m_start as the others, so their stream time agrees.
        if (m_state != State_Stopped)
            if (HRESULT state = f->Pause(); FAILED(state)) return state;
        if (m_state == State_Running)
            if (HRESULT state = f->Run(m_start); FAILED(state)) return state;
    }
    return S_OK;
}

// Removes the filters from start down to and including end, or to the last one downstream when end
// is null. For A, B, C in a row, start A and end B leave C in the graph.
HRESULT FilterGraph::RemoveChain(IBaseFilter* start, IBaseFilter* end) {
    if (start == nullptr) return E_POINTER;
    std::lock_guard lock(m_lock);
    if (!inGraph(start) || (end != nullptr && !inGraph(end))) return VFW_E_NOT_IN_GRAPH;
    std::vector<ComPtr<IBaseFilter>> chain;
    for (ComPtr<IBaseFilter> f(start); f && chain.size() < 64; f = nextDownstream(f.get())) {
        chain.push_back(f);
        if (f.get() == end) break;
    }
    // End does not lie downstream of start. This is found out before anything is stopped, so the
    // graph is unchanged. The chain holds at least start, so back() is valid.
    if (end != nullptr && chain.back().get() != end) return VFW_E_NOT_FOUND;
    // The whole chain stands still before the first connection in it is broken.
    for (auto& f : chain) f->Stop();
    for (auto& f : chain) RemoveFilter(f.get());
    return S_OK;
}

}  // namespace kel::graph
