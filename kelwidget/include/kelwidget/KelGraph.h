#pragma once
// The player's one use of the media graph: renders content bytes from a private
// temporary file and offers run, stop, pause, seek, position, duration, video window
// and volume. Graph events and the 50 ms tick reach the owner's hooks on a
// dispatcher thread of the graph's own.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "com/ComPtr.h"
#include "graph/GraphControl.h"
#include "graph/Interfaces.h"
#include "graph/Seeking.h"
#include "kelwidget/GraphEventThread.h"
#include "kelwidget/IKelGraphHooks.h"

namespace kel::base {
class TempFile;
}
namespace kel::tone::dispatch {
class CallbackDispatcher;
}

namespace kel::widget {

using kel::com::CLSID;
using kel::com::HRESULT;

struct VideoRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

class KelGraph {
public:
    // The graph's sync source and the tick both use clock; without one, the system clock.
    explicit KelGraph(IKelGraphHooks& hooks, kel::com::ComPtr<kel::graph::IReferenceClock> clock = {});
    ~KelGraph();
    KelGraph(const KelGraph&) = delete;
    KelGraph& operator=(const KelGraph&) = delete;

    HRESULT open(std::span<const std::uint8_t> bytes);
    HRESULT run();
    HRESULT stop();
    HRESULT pause();
    // 0 stopped, 1 paused, 2 running; waits at most kStateWaitMs for a transition.
    HRESULT getState(std::int32_t* state);
    // Leaves the graph stopped on the new frame.
    HRESULT seek(std::int64_t ms);
    HRESULT getDuration(std::int64_t* ms) const;
    HRESULT getPosition(std::int64_t* ms);
    // IMediaSeeking::CheckCapabilities for absolute seeking and the duration; E_FAIL without seeking.
    HRESULT checkSeekCapabilities();
    HRESULT setVideoWindow(kel::graph::OAHWND owner, const VideoRect& rect);
    HRESULT getVolume(std::int32_t* volume);
    HRESULT setVolume(std::int32_t volume);
    HRESULT findFilter(const CLSID& clsid, kel::graph::IBaseFilter** filter);
    HRESULT addFilter(const CLSID& clsid, kel::graph::IBaseFilter** filter);
    HRESULT removeFilter(kel::graph::IBaseFilter* filter);

    static constexpr std::uint32_t kStateWaitMs = 5000;
    static constexpr std::uint32_t kTickMs = 50;

private:
    friend class GraphEventThread;

    HRESULT build();
    void teardown();
    void dropStaleEvents();
    // Made on the control's thread by the first run or seek, before any event thread starts
    // (an open that is never played starts no thread); E_OUTOFMEMORY when it cannot start.
    HRESULT makeDispatcher();
    void post(std::int64_t position, std::int64_t duration);
    // On the event thread.
    void onTick();
    void onComplete();
    void onAbort(HRESULT error);

    std::unique_ptr<kel::tone::dispatch::CallbackDispatcher> m_dispatcher;  // see makeDispatcher
    std::unique_ptr<kel::base::TempFile> m_file;
    IKelGraphHooks& m_hooks;
    kel::com::ComPtr<kel::graph::IReferenceClock> m_clock;
    std::int64_t m_duration = 0;
    GraphEventThread m_eventThread;
    kel::com::ComPtr<kel::graph::IFilterGraph> m_graph;
    kel::com::ComPtr<kel::graph::IGraphBuilder> m_builder;
    kel::com::ComPtr<kel::graph::IMediaControl> m_control;
    kel::com::ComPtr<kel::graph::IMediaEventEx> m_events;
    kel::com::ComPtr<kel::graph::IMediaSeeking> m_seeking;
    kel::com::ComPtr<kel::graph::IVideoWindow> m_videoWindow;
    kel::com::ComPtr<kel::graph::IBasicAudio> m_audio;
};

}  // namespace kel::widget
