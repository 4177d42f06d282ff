#pragma once
// The mixer's audio input: decoded PCM from the upstream decoder, which proposes the type.
// It is the end pin of the chain that the parser rebuilds while running when the wave rate
// changes, so it answers IPinConnection and may reconnect while the filter runs.

#include <mutex>

#include "graph/DynamicGraph.h"
#include "graph/MediaType.h"
#include "kelmixerinput/CKELMixerInputPin.h"

namespace kel::audio {

using kel::base::HRESULT;
using kel::com::ULONG;
using kel::mixerinput::CKELMixerInputPin;
using kel::mixerinput::MixerInputSample;

class CKELAudioMixer;

class CKELAudioInputPin final : public CKELMixerInputPin, public kel::graph::IPinConnection {
public:
    CKELAudioInputPin(CKELAudioMixer& mixer, const kel::graph::MediaType& type);

    HRESULT QueryInterface(const kel::com::IID& iid, void** object) override {
        return BasePin::QueryInterface(iid, object);
    }
    ULONG AddRef() override { return BasePin::AddRef(); }
    ULONG Release() override { return BasePin::Release(); }
    HRESULT NonDelegatingQueryInterface(const kel::com::IID& iid, void** object) override;

    HRESULT CheckMediaType(const kel::graph::MediaType& type) override;
    HRESULT GetMediaType(int position, kel::graph::MediaType* type) override;
    HRESULT ReceiveConnection(kel::graph::IPin* connector, const kel::graph::MediaType* type) override;
    // Also a type that arrives on a sample: the output follows its channel count.
    HRESULT SetMediaType(const kel::graph::MediaType& type) override;
    HRESULT CompleteConnect(kel::graph::IPin* receivePin) override { return kel::base::S_OK; }
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(kel::graph::REFERENCE_TIME start, kel::graph::REFERENCE_TIME stop,
                       double rate) override;

    // IPinConnection
    HRESULT DynamicQueryAccept(const kel::graph::MediaType* type) override;
    HRESULT NotifyEndOfStream(kel::base::Event* event) override;
    HRESULT IsEndPin() override { return kel::base::S_OK; }
    HRESULT DynamicDisconnect() override;

    // Worker side: the next waiting sample, or false after a short idle wait, which
    // alsoWake (when given) ends early.
    bool GetNextSample(MixerInputSample& out, kel::base::Waitable* alsoWake = nullptr);

private:
    CKELAudioMixer& m_mixer;
    std::mutex m_typeLock;
    kel::graph::MediaType m_ownType;
    std::mutex m_notifyLock;
    kel::base::Event* m_notify = nullptr;
};

}  // namespace kel::audio
