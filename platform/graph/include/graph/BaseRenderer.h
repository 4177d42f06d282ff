#pragma once
// A filter with one input ("In") that renders each sample on the delivering thread when
// its start time comes on the clock (at once without a clock or without times). While
// paused the first sample waits (the filter reports an intermediate state until it has
// one); stop and flush release a waiting sample. End of stream sends EC_COMPLETE once
// the last sample is rendered while running (at the run after a paused end).
//
// Required: CheckMediaType, DoRenderSample.

#include <memory>
#include <mutex>

#include "base/Event.h"
#include "graph/BaseFilter.h"
#include "graph/BaseInputPin.h"

namespace kel::graph {

class BaseRenderer;

class RendererInputPin : public BaseInputPin {
public:
    RendererInputPin(BaseRenderer& renderer, std::u16string name);
    HRESULT CheckMediaType(const MediaType& type) override;
    HRESULT SetMediaType(const MediaType& type) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT Inactive() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
    BaseRenderer& m_renderer;
};

class BaseRenderer : public BaseFilter {
public:
    BaseRenderer(const CLSID& clsid, std::u16string name, IUnknown* outer = nullptr);
    ~BaseRenderer() override;

    int GetPinCount() override { return 1; }
    BasePin* GetPin(int index) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    // VFW_S_STATE_INTERMEDIATE while paused without a sample or end of stream.
    HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) override;

    virtual HRESULT CheckMediaType(const MediaType& type) = 0;
    // Streaming thread, when the sample is due.
    virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
    // Optional hooks.
    virtual HRESULT SetMediaType(const MediaType& type) { return kel::base::S_OK; }
    virtual HRESULT CompleteConnect(IPin* pin) { return kel::base::S_OK; }
    virtual HRESULT BreakConnect() { return kel::base::S_OK; }
    virtual void OnStartStreaming() {}
    virtual void OnStopStreaming() {}
    virtual void OnBeginFlush() {}
    virtual void OnEndFlush() {}
    virtual void OnEndOfStream() {}
    // Streaming thread, when the end of stream arrives, before it is taken, no lock held: a
    // renderer whose work goes on on threads of its own waits for it here.
    virtual void BeforeEndOfStream() {}
    virtual void OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {}
    // Before and after each rendered sample.
    virtual void OnRenderStart(IMediaSample* sample) {}
    virtual void OnRenderEnd(IMediaSample* sample) {}
    // A received sample starts to wait for its time (due: clock time, or -1 for none).
    virtual void OnWaitStart(IMediaSample* sample, REFERENCE_TIME due) {}

    HRESULT Receive(IMediaSample* sample);
    HRESULT EndOfStream();
    HRESULT BeginFlush();
    HRESULT EndFlush();

    RendererInputPin* input() { return m_input.get(); }

protected:
    // For a renderer whose input pin does more (from its constructor only).
    void replaceInput(std::unique_ptr<RendererInputPin> pin) { m_input = std::move(pin); }

private:
    HRESULT scheduleLocked();
    void cancelAdviseLocked();
    bool takeCompleteLocked();
    void sendComplete();

    std::unique_ptr<RendererInputPin> m_input;
    std::mutex m_mutex;  // guards the fields below
    kel::base::Event m_renderEvent{kel::base::ResetMode::Manual};
    kel::base::Event m_abortEvent{kel::base::ResetMode::Manual};
    kel::base::Event m_stateReady{kel::base::ResetMode::Manual};  // paused with a sample or at the end
    IMediaSample* m_pending = nullptr;  // the sample waiting in Receive (not referenced)
    REFERENCE_TIME m_pendingStart = 0;
    bool m_pendingTimed = false;
    DWORD_PTR m_advise = 0;
    kel::com::ComPtr<IReferenceClock> m_adviseClock;
    bool m_eos = false;
    bool m_completeSent = false;
    bool m_flushing = false;
    bool m_aborted = false;    // mirrors m_abortEvent
    bool m_renderNow = false;  // the render event was set at scheduling: no wait needed
};

}  // namespace kel::graph
