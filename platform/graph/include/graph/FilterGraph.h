#pragma once
// The graph manager: holds filters in adding order, connects them, drives their states
// downstream first on one clock, gathers their events and seeks through them.
//
// Events: EC_COMPLETE goes out once per run, after every renderer (a filter without
// output pins) with a connected input sent it; other codes pass. Seeking: from each
// renderer upstream to the first output pin or filter answering IMediaSeeking, each
// such object used once; the longest duration wins. Stop keeps the position and the
// next run resumes there.
//
// IBasicAudio and IVideoWindow go to the filters without output pins (connected or not)
// answering them, asked in adding order: volume and balance are set on every one, so that
// all of the content's sound follows one control, and read from the first; the video
// window is the first one's. Without one (content without sound or pictures) they give
// E_FAIL.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/Event.h"
#include "base/WaitableLock.h"
#include "com/ComObject.h"
#include "com/ComPtr.h"
#include "graph/DynamicGraph.h"
#include "graph/GraphControl.h"
#include "graph/Seeking.h"

namespace kel::graph {

class FilterGraph
    : public kel::com::ComObject<IFilterGraph2, IMediaControl, IMediaEventEx, IMediaEventSink, IMediaSeeking,
                                 IMediaFilter, IGraphConfig, IFilterChain, IBasicAudio, IVideoWindow> {
public:
    explicit FilterGraph(IUnknown* outer = nullptr);
    ~FilterGraph() override;

    // IFilterGraph, IGraphBuilder, IFilterGraph2
    HRESULT AddFilter(IBaseFilter* filter, const char16_t* name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT EnumFilters(IEnumFilters** filters) override;
    HRESULT FindFilterByName(const char16_t* name, IBaseFilter** filter) override;
    HRESULT ConnectDirect(IPin* output, IPin* input, const MediaType* type) override;
    HRESULT Reconnect(IPin* pin) override;
    HRESULT Disconnect(IPin* pin) override;
    HRESULT SetDefaultSyncSource() override;
    HRESULT Connect(IPin* output, IPin* input) override;
    HRESULT Render(IPin* output) override;
    HRESULT RenderFile(const char16_t* file, const char16_t* playList) override;
    HRESULT AddSourceFilter(const char16_t* file, const char16_t* filterName, IBaseFilter** filter) override;
    HRESULT ReconnectEx(IPin* pin, const MediaType* type) override;

    // IGraphConfig, IFilterChain
    HRESULT Reconnect(IPin* output, IPin* input, const MediaType* type, IBaseFilter* filter,
                      kel::base::Event* abort, DWORD flags) override;
    HRESULT RemoveChain(IBaseFilter* start, IBaseFilter* end) override;

    // IMediaControl (Pause and Stop serve IMediaFilter too)
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(LONG timeoutMs, OAFilterState* state) override;
    HRESULT StopWhenReady() override;

    // IMediaFilter
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;

    // IMediaEventEx, IMediaEventSink
    HRESULT GetEventHandle(kel::base::Waitable** handle) override;
    HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) override;
    HRESULT WaitForCompletion(LONG timeoutMs, LONG* code) override;
    HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) override;
    HRESULT SetNotifyFlags(LONG flags) override;
    HRESULT GetNotifyFlags(LONG* flags) override;
    HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;

    // IMediaSeeking
    HRESULT GetCapabilities(DWORD* capabilities) override;
    HRESULT CheckCapabilities(DWORD* capabilities) override;
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT QueryPreferredFormat(GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT IsUsingTimeFormat(const GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStopPosition(LONGLONG* stop) override;
    HRESULT GetCurrentPosition(LONGLONG* current) override;
    HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                              const GUID* sourceFormat) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(LONGLONG* preroll) override;

    // IBasicAudio
    HRESULT put_Volume(LONG volume) override;
    HRESULT get_Volume(LONG* volume) override;
    HRESULT put_Balance(LONG balance) override;
    HRESULT get_Balance(LONG* balance) override;

    // IVideoWindow
    HRESULT put_Owner(OAHWND owner) override;
    HRESULT put_WindowStyle(LONG style) override;
    HRESULT put_MessageDrain(OAHWND drain) override;
    HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override;
    HRESULT put_Visible(OABOOL visible) override;

private:
    struct Entry {
        kel::com::ComPtr<IBaseFilter> filter;
        std::u16string name;
    };
    struct QueuedEvent {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };

    std::vector<IBaseFilter*> downstreamFirst() const;
    std::vector<kel::com::ComPtr<IMediaSeeking>> seekers() const;
    // The filters without output pins answering I, in adding order.
    template <typename I>
    std::vector<kel::com::ComPtr<I>> renderersAnswering() const;
    HRESULT pauseLocked();
    HRESULT runLocked(REFERENCE_TIME start, bool startGiven);
    HRESULT stopLocked();
    // How far a render got: nothing left in place, some of a filter's outputs, all of them.
    enum class Reach { None, Part, Whole };
    // The connections and filters at one moment, to go back to.
    struct Checkpoint {
        std::size_t filters;
        std::vector<IPin*> connectedOutputs;
    };
    // Renders output through filters already in the graph and then registered ones:
    // S_OK, VFW_S_PARTIAL_RENDER when the best candidate renders only some of its outputs
    // (kept as built), VFW_E_CANNOT_RENDER with nothing left in place.
    HRESULT renderLocked(IPin* output, int depth);
    // Connects output to a free input of filter and renders filter's free outputs; leaves
    // it so when it reaches at least keep, otherwise takes back what it did.
    Reach renderThrough(IPin* output, IBaseFilter* filter, int depth, Reach keep);
    Checkpoint checkpoint() const;
    void backOut(const Checkpoint& mark);
    REFERENCE_TIME streamTimeLocked() const;
    void beginStreamingLocked();
    void queueEvent(LONG code, LONG_PTR param1, LONG_PTR param2);
    bool inGraph(IBaseFilter* filter) const;
    // Intelligent connection through registered transforms; false leaves the graph as it was.
    bool connectThrough(IPin* output, IPin* input, std::vector<CLSID>& chain);
    kel::com::ComPtr<IBaseFilter> addRegistered(const CLSID& clsid);
    void removeAddedSince(std::size_t count);

    // The graph lock (the first in the lock order, BaseFilter.h); waitable, so that a
    // reconnection on a streaming thread waits for it or a stop.
    mutable kel::base::WaitableLock m_lock{kel::base::LockLevel::Graph};
    // Set while Stop runs: a reconnection waiting for the graph lock gives way.
    kel::base::Event m_stopping{kel::base::ResetMode::Manual};
    std::vector<Entry> m_filters;
    FILTER_STATE m_state = State_Stopped;
    kel::com::ComPtr<IReferenceClock> m_clock;
    bool m_clockChosen = false;
    REFERENCE_TIME m_start = 0;     // clock time of stream time 0
    REFERENCE_TIME m_pausedAt = 0;  // stream time reached when paused
    REFERENCE_TIME m_seekBase = 0;  // position of stream time 0

    std::mutex m_eventLock;
    std::condition_variable m_eventChanged;
    std::deque<QueuedEvent> m_events;
    kel::base::Event m_eventSignal{kel::base::ResetMode::Manual};
    LONG m_notifyFlags = 0;
    std::set<IBaseFilter*> m_renderers;
    std::set<IBaseFilter*> m_completed;
    bool m_completeSent = false;
    bool m_finished = false;  // a completion or abort came since the last start
    LONG m_finishCode = 0;
};

}  // namespace kel::graph
