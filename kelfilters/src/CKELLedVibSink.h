#pragma once
// The renderer behind the parser's LEDVIB pin: calls the host's IKELCallback with each
// LED or vibration sample when its time comes, and switches both off when streaming
// starts or stops and at a flush.

#include "com/ComPtr.h"
#include "graph/BaseRenderer.h"
#include "kelfilters/KelInterfaces.h"

namespace kel::filters {

class CKELLedVibSink final : public kel::graph::BaseRenderer {
public:
    // With one reference for the caller; E_POINTER in hr (and null) without a callback.
    static kel::com::ComPtr<CKELLedVibSink> create(IKELCallback* callback, HRESULT* hr);
    explicit CKELLedVibSink(IKELCallback* callback);

    HRESULT CheckMediaType(const kel::graph::MediaType& type) override;
    HRESULT DoRenderSample(kel::graph::IMediaSample* sample) override;
    void OnStartStreaming() override;
    void OnStopStreaming() override;
    void OnBeginFlush() override;

private:
    void SwitchOff();

    kel::com::ComPtr<IKELCallback> m_callback;
};

}  // namespace kel::filters
