#pragma once
// A filter: its state (stopped, paused, running) drives its pins, it knows its graph and
// clock, and it sends events to the graph's IMediaEventSink.
//
// Lock order. A thread takes these locks only in this order, top first, and may skip any.
// The graph lock comes before every filter's locks; below it the order holds within one
// filter: a thread that connects or delivers downstream takes the next filter's locks while
// it holds its own (the locks of one filter are never taken from downstream).
//
//   player     a playback object's own lock above the graph (its loop map, its callback, the
//              start and stop of its event thread): taken by the application's, event and
//              callback threads while they hold no lock of the graph, and held for no call
//              into the graph. Only leaves are taken under it (a callback queue, a mailbox).
//   graph      FilterGraph's lock; application threads (building, state changes, seeking)
//              and a streaming thread in a reconnection, which waits for it or a stop.
//   filter     BaseFilter::filterLock: state and connections; application threads and the
//              graph's calls. A streaming thread only tries it, giving way to a stop that
//              holds it while it waits for that thread.
//   receive    a pin's or transform's receive lock (the mixers' and the synth filter's input
//              pins too): held for one Receive on the thread that delivers to the pin; a stop
//              or flush takes it, under the filter lock, after the streaming thread left Receive.
//   streaming  BaseFilter::streamingLock: what the streaming thread touches; that thread, and
//              Stop or a flush to reset it after taking the receive lock.
//   command    WorkerThread's access lock: held by a thread that sends a command while it
//              waits for the worker's reply. Only leaves are taken under it, and the sender
//              holds no lock the worker takes before replying. The Wex engine's clients'
//              lock (animengines' wexClientLock) is one too: held around every call into the
//              engine, which calls back under it and takes no ordered lock.
//   leaf       a pin's connection and type locks (BasePin), WorkerThread's thread and
//              parameter locks, a callback queue's lock, a picture or PCM buffer that a
//              renderer's or grabber's streaming thread fills, a tool's wait for the end of
//              playback, and locks like them guard a
//              few fields and are held for no call out: nothing is taken while one is held.
//
// Debug and ThreadSanitizer builds check the order at each acquisition and abort on an
// inversion (base/LockOrder.h).

#include <atomic>
#include <mutex>
#include <string>

#include "base/CriticalSection.h"
#include "com/ComObject.h"
#include "com/ComPtr.h"
#include "graph/FilterMapper.h"
#include "graph/Interfaces.h"

namespace kel::graph {

class BasePin;

class BaseFilter : public kel::com::ComObject<IBaseFilter, IAMovieSetup> {
public:
    BaseFilter(const CLSID& clsid, std::u16string name, IUnknown* outer = nullptr);
    ~BaseFilter() override;

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;
    HRESULT EnumPins(IEnumPins** pins) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, const char16_t* name) override;
    // IAMovieSetup: the mapper entry from GetSetupData (E_NOTIMPL without one).
    HRESULT Register() override;
    HRESULT Unregister() override;
    virtual const FilterSetup* GetSetupData() { return nullptr; }

    // Required: the pins, in a fixed order while the pin version stays.
    virtual int GetPinCount() = 0;
    virtual BasePin* GetPin(int index) = 0;
    // Bumped when pins come or go; pin enumerators made before go stale.
    int pinVersion() const { return m_pinVersion; }
    void incrementPinVersion() { ++m_pinVersion; }

    // Sends an event to the graph; E_NOTIMPL outside a graph or without an event sink.
    HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);

    kel::base::CriticalSection& filterLock() { return m_filterLock; }
    kel::base::CriticalSection& streamingLock() { return m_streamingLock; }
    FILTER_STATE state() const { return m_state.load(); }
    bool isStopped() const { return m_state.load() == State_Stopped; }
    bool isActive() const { return m_state.load() != State_Stopped; }
    REFERENCE_TIME startTime() const { return m_start; }
    // The clock, with a reference for the caller, or null.
    kel::com::ComPtr<IReferenceClock> clock();
    IFilterGraph* graph() const { return m_graph; }
    const std::u16string& name() const { return m_name; }

protected:
    kel::base::CriticalSection m_filterLock{kel::base::LockLevel::Filter, this};
    kel::base::CriticalSection m_streamingLock{kel::base::LockLevel::Streaming, this};
    std::atomic<FILTER_STATE> m_state{State_Stopped};
    REFERENCE_TIME m_start = 0;

private:
    CLSID m_clsid;
    std::u16string m_name;
    IFilterGraph* m_graph = nullptr;
    std::atomic<IMediaEventSink*> m_sink{nullptr};  // the graph's, not referenced: it owns us
    std::mutex m_clockLock;
    kel::com::ComPtr<IReferenceClock> m_clock;
    int m_pinVersion = 1;
};

// Copies text into a fixed name field, cut to fit and terminated.
void copyName(char16_t (&field)[128], std::u16string_view text);

}  // namespace kel::graph
