#pragma once
// Playback of one audio object's bytes: a temporary file rendered by the graph, and a
// thread that reports the end of the run (EC_COMPLETE, or one second after the content's
// end counted from the open, whichever comes first; once) or its abort to the object.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "base/Event.h"
#include "base/TempFile.h"
#include "com/ComPtr.h"
#include "graph/GraphControl.h"
#include "tone/ToneInterfaces.h"

namespace kel::tone {

// Implemented by each audio object; called on the player's thread.
class PlaybackSink {
public:
    virtual void playbackEnded() = 0;
    virtual void playbackFailed(const std::string& text) = 0;

protected:
    ~PlaybackSink() = default;
};

class GraphPlayer {
public:
    GraphPlayer() = default;
    // Closes.
    ~GraphPlayer();
    GraphPlayer(const GraphPlayer&) = delete;
    GraphPlayer& operator=(const GraphPlayer&) = delete;

    // E_FAIL when the file cannot be written or the graph not built; the player then has
    // no graph. The sink (may be null) must outlive the player.
    HRESULT open(std::span<const std::uint8_t> bytes, PlaybackSink* sink);
    // Stops the graph and the thread, and deletes the file.
    void close();
    bool hasGraph() const { return static_cast<bool>(m_control); }
    // E_POINTER without a graph.
    HRESULT run();
    HRESULT pause();
    HRESULT stop();
    // The settled state; E_FAIL without a graph or when the query fails.
    HRESULT state(kel::graph::FILTER_STATE* state);

private:
    void watch();

    std::unique_ptr<kel::base::TempFile> m_file;
    kel::com::ComPtr<kel::graph::IGraphBuilder> m_graph;
    kel::com::ComPtr<kel::graph::IMediaControl> m_control;
    kel::com::ComPtr<kel::graph::IMediaEventEx> m_events;
    PlaybackSink* m_sink = nullptr;
    std::unique_ptr<kel::base::Event> m_stop;
    std::thread m_thread;
};

}  // namespace kel::tone
