#pragma once
// Sample grabber: passes each sample on unchanged ("Input" to "Output"), after handing it
// to the callback on the streaming thread and, when asked, keeping a copy of its bytes.
// The input takes the types matching SetMediaType's partial type; a complete one is also
// proposed on the input, so that a converter upstream can produce it. One-shot ends the
// stream after the first sample.

#include <memory>
#include <mutex>
#include <vector>

#include "com/ComPtr.h"
#include "graph/BaseFilter.h"
#include "graph/filters/FilterInterfaces.h"

namespace kel::graph::filters {

class SampleGrabber : public kel::com::Implements<BaseFilter, ISampleGrabber> {
public:
    // With one reference for the caller.
    static SampleGrabber* create();
    SampleGrabber();
    ~SampleGrabber() override;

    int GetPinCount() override { return 2; }
    BasePin* GetPin(int index) override;
    IPin* input();
    IPin* output();
    HRESULT Pause() override;

    HRESULT SetOneShot(BOOL oneShot) override;
    HRESULT SetMediaType(const MediaType* type) override;
    HRESULT GetConnectedMediaType(MediaType* type) override;
    HRESULT SetBufferSamples(BOOL buffer) override;
    HRESULT GetCurrentBuffer(LONG* size, BYTE* buffer) override;
    HRESULT GetCurrentSample(IMediaSample** sample) override;
    HRESULT SetCallback(ISampleGrabberCB* callback, LONG which) override;

private:
    class Input;
    class Output;
    friend class Input;
    HRESULT receive(IMediaSample* sample);

    std::unique_ptr<Input> m_input;
    std::unique_ptr<Output> m_output;
    std::mutex m_mutex;  // guards the fields below
    MediaType m_wanted;
    bool m_oneShot = false;
    bool m_bufferSamples = false;
    bool m_done = false;
    std::vector<BYTE> m_buffer;
    bool m_buffered = false;
    kel::com::ComPtr<ISampleGrabberCB> m_callback;
    LONG m_which = 0;
};

}  // namespace kel::graph::filters
