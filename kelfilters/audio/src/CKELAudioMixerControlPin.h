#pragma once
// The mixer's control input: wave volume and pan changes from the parser's "Audio Mixer" pin,
// each sample an int32 kind (0 volume, 1 pan) and an int32 value, applied when the audio
// reaches the sample's time.

#include "kelmixerinput/CKELMixerInputPin.h"

namespace kel::audio {

using kel::base::HRESULT;
using kel::mixerinput::CKELMixerInputPin;
using kel::mixerinput::MixerInputSample;

class CKELAudioMixer;

class CKELAudioMixerControlPin final : public CKELMixerInputPin {
public:
    explicit CKELAudioMixerControlPin(CKELAudioMixer& mixer);

    HRESULT CheckMediaType(const kel::graph::MediaType& type) override;
    HRESULT GetMediaType(int position, kel::graph::MediaType* type) override;
    HRESULT CompleteConnect(kel::graph::IPin* receivePin) override;
    HRESULT EndOfStream() override;
    HRESULT NewSegment(kel::graph::REFERENCE_TIME start, kel::graph::REFERENCE_TIME stop,
                       double rate) override;

    // Worker side: applies the control samples due at time. 1 when none can be looked at
    // (ended, flushing, or the wait given up for a command or an audio flush), else 0.
    int ApplyDueControls(kel::graph::REFERENCE_TIME time);

    // Worker side, once the audio has ended: takes every waiting control sample at once,
    // so that the control stream too can reach its end.
    void ConsumeWaiting();

private:
    // Waits for a control sample; false when the wait ended otherwise.
    bool WaitForSample();
    CKELAudioMixer& m_mixer;
    MixerInputSample m_sample;
};

}  // namespace kel::audio
