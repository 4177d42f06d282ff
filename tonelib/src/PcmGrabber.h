#pragma once
// One decode to PCM through a media graph: the bytes go to a temporary file, a graph
// decodes them without a clock, and a sample grabber hands every buffer to this object.
// Two ways to build the graph: a file source connected to the grabber (AAC, WAV, Dwa),
// or the Kel parser's own graph with the grabber behind its audio mixer.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "base/CriticalSection.h"
#include "base/HResult.h"
#include "base/TempFile.h"
#include "com/ComPtr.h"
#include "graph/GraphControl.h"
#include "graph/filters/FilterInterfaces.h"
#include "tone/ToneInterfaces.h"

namespace kel::tone {

enum class GrabSource { FileSource, KelMixer };

class PcmGrabber final : public kel::graph::filters::ISampleGrabberCB {
public:
    PcmGrabber() = default;
    ~PcmGrabber();
    PcmGrabber(const PcmGrabber&) = delete;
    PcmGrabber& operator=(const PcmGrabber&) = delete;

    // wanted: the PCM's WAVEFORMATEX (at least 16 bytes). E_FAIL when the graph cannot be built.
    HRESULT setup(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> wanted,
                  GrabSource source);
    // Runs the graph to its end and hands back everything it delivered, with silence after it
    // up to the duration (whole frames of whole milliseconds). E_FAIL for content without a
    // known, finite duration, for a run that aborts or delivers nothing, and when the silence
    // cannot be had.
    HRESULT collect(std::vector<std::uint8_t>& pcm);
    // Runs the graph to its end and hands each buffer to sink as it comes, on the streaming
    // thread, then the silence up to the duration, as collect. E_FAIL as collect; the sink's
    // first failure ends the forwarding and is returned.
    HRESULT stream(IPcmSink* sink);

    // The grabber's callback; it lives exactly as long as the decode, so it is not counted.
    kel::com::HRESULT QueryInterface(const kel::com::IID& iid, void** object) override;
    kel::com::ULONG AddRef() override { return 2; }
    kel::com::ULONG Release() override { return 1; }
    // On the streaming thread.
    kel::com::HRESULT SampleCB(double time, kel::graph::IMediaSample* sample) override;
    kel::com::HRESULT BufferCB(double time, kel::com::BYTE* buffer, kel::com::LONG length) override;

private:
    HRESULT buildFileSource();
    HRESULT buildKelMixer();
    HRESULT addGrabberBehind(kel::graph::IBaseFilter* upstream);
    // Runs the graph to its end, each buffer going to m_sink or else into m_pcm.
    HRESULT runToEnd();
    // The PCM bytes of a duration: whole frames of its whole milliseconds.
    std::uint64_t bytesFor(kel::graph::LONGLONG duration) const;
    void teardown();

    std::unique_ptr<kel::base::TempFile> m_file;
    kel::com::ComPtr<kel::graph::IGraphBuilder> m_graph;
    kel::com::ComPtr<kel::graph::IMediaControl> m_control;
    kel::com::ComPtr<kel::graph::IMediaEventEx> m_events;
    kel::com::ComPtr<kel::graph::filters::ISampleGrabber> m_grabber;
    std::vector<std::uint8_t> m_wanted;  // 18 bytes
    std::uint64_t m_frameBytes = 0;
    std::uint64_t m_bytesPerSecond = 0;
    kel::graph::LONGLONG m_duration = 0;  // read at setup (Kel), else at collect
    kel::base::LeafMutex m_mutex;         // guards m_pcm, m_sink, m_sinkResult, m_delivered
    std::vector<std::uint8_t> m_pcm;
    IPcmSink* m_sink = nullptr;
    HRESULT m_sinkResult = kel::base::S_OK;
    std::uint64_t m_delivered = 0;
};

}  // namespace kel::tone
