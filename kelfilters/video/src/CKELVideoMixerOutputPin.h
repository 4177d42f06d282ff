#pragma once
// The mixer's video output and its worker: one composed frame per 1/30 s of stream time,
// each made once every live picture input has given what starts by the frame's end.
// Frames that end before the segment's start are composed and not delivered. It builds the
// renderer chain when the parser asks (IStreamBuilder).

#include <atomic>
#include <cstdint>

#include "base/CriticalSection.h"
#include "graph/BaseOutputPin.h"
#include "graph/StreamingWorker.h"

namespace kel::video {

class CKELVideoMixer;

class CKELVideoMixerOutputPin final : public kel::graph::BaseOutputPin,
                                      public kel::graph::StreamingWorker,
                                      public kel::graph::IStreamBuilder {
public:
    static constexpr kel::graph::REFERENCE_TIME kFrameLength = 333333;
    enum Command : kel::graph::DWORD {
        kCommandInit = 0,
        kCommandPause = 1,
        kCommandRun = 2,
        kCommandStop = 3,
        kCommandRestart = 4,
        kCommandExit = 5
    };
    static const kel::graph::StreamingProtocol kProtocol;

    explicit CKELVideoMixerOutputPin(CKELVideoMixer& mixer);
    ~CKELVideoMixerOutputPin() override;

    kel::graph::HRESULT QueryInterface(const kel::com::IID& iid, void** object) override {
        return BasePin::QueryInterface(iid, object);
    }
    kel::graph::ULONG AddRef() override { return BasePin::AddRef(); }
    kel::graph::ULONG Release() override { return BasePin::Release(); }
    kel::graph::HRESULT NonDelegatingQueryInterface(const kel::com::IID& iid, void** object) override;

    kel::graph::HRESULT CheckMediaType(const kel::graph::MediaType& type) override;
    kel::graph::HRESULT GetMediaType(int position, kel::graph::MediaType* type) override;
    kel::graph::HRESULT SetMediaType(const kel::graph::MediaType& type) override;
    kel::graph::HRESULT DecideBufferSize(kel::graph::IMemAllocator* allocator,
                                         kel::graph::ALLOCATOR_PROPERTIES* request) override;
    // Starts the worker (init, then pause) when connected.
    kel::graph::HRESULT Active() override;
    kel::graph::HRESULT Notify(kel::graph::IBaseFilter* self, kel::graph::Quality quality) override;

    // IStreamBuilder
    kel::graph::HRESULT Render(kel::graph::IPin* output, kel::graph::IGraphBuilder* graph) override;
    kel::graph::HRESULT Backout(kel::graph::IPin* output, kel::graph::IGraphBuilder* graph) override;

    // Only while stopped: the frame size, and the connection remade with it.
    kel::graph::HRESULT SetSize(std::int32_t width, std::int32_t height);
    kel::graph::HRESULT Renegotiate();

    // A flush stops the worker and takes the frames back to the stream's start; its end
    // restarts the worker. A segment starts the frames at its start.
    kel::graph::HRESULT DeliverBeginFlush();
    kel::graph::HRESULT DeliverEndFlush();
    kel::graph::HRESULT DeliverNewSegment(kel::graph::REFERENCE_TIME start, kel::graph::REFERENCE_TIME stop,
                                          double rate);
    // Ends the worker (stop, then exit); E_FAIL when a command fails.
    kel::graph::HRESULT EndThread();

    kel::graph::REFERENCE_TIME frameStart() const { return m_frameStart; }
    kel::graph::REFERENCE_TIME frameStop() const { return m_frameStop; }

private:
    // Streaming thread.
    kel::graph::BaseOutputPin& StreamOutput() override { return *this; }
    kel::graph::HRESULT OnThreadStartPlay() override;
    kel::graph::StreamStep Produce() override;
    kel::graph::HRESULT GetOutputBuffer(kel::graph::IMediaSample** sample);
    // The times of the frame made while the frames were at `version`, and the next frame
    // after it; false (and nothing moves) when a flush or a segment has moved them since.
    bool frameTimes(std::uint64_t version, kel::graph::REFERENCE_TIME& start,
                    kel::graph::REFERENCE_TIME& stop);
    void advanceVideoFrame(std::uint64_t version);
    // Frames from `start` of stream time on.
    void resetFrames(kel::graph::REFERENCE_TIME start);

    CKELVideoMixer& m_mixer;
    std::atomic<std::int32_t> m_width{320};
    std::atomic<std::int32_t> m_height{320};
    std::atomic<kel::graph::REFERENCE_TIME> m_frameStart{0};
    std::atomic<kel::graph::REFERENCE_TIME> m_frameStop{kFrameLength};
    // Moving the frames (a segment or a flush on an input's thread, the next frame on the
    // worker's) takes the frame lock, so that one move never lands half over another; the
    // worker reads the frame's end without it while it waits for the inputs.
    kel::base::LeafMutex m_frameLock;
    std::atomic<std::uint64_t> m_frameVersion{0};  // bumped when a flush or segment moves the frames
    std::atomic<bool> m_rendering{false};
};

}  // namespace kel::video
