#pragma once
// A picture input of the video mixer: 32-bit frames of one layer, which the chain from the
// parser pin upstream names (image, animation or text). Each received frame waits in
// Receive until the mixer's worker has taken it into its layer or passed over it.

#include <atomic>

#include "graph/MediaType.h"
#include "kelmixerinput/CKELMixerInputPin.h"

namespace kel::video {

using kel::base::HRESULT;
using kel::mixerinput::CKELMixerInputPin;
using kel::mixerinput::MixerInputSample;

class CKELVideoMixer;

class CKELVideoInputPin final : public CKELMixerInputPin {
public:
    explicit CKELVideoInputPin(CKELVideoMixer& mixer);

    HRESULT CheckMediaType(const kel::graph::MediaType& type) override;
    HRESULT GetMediaType(int position, kel::graph::MediaType* type) override;
    // Fails unless the chain upstream leads to a parser pin of a picture stream.
    HRESULT CompleteConnect(kel::graph::IPin* receivePin) override;
    HRESULT BreakConnect() override;
    HRESULT EndOfStream() override;
    HRESULT NewSegment(kel::graph::REFERENCE_TIME start, kel::graph::REFERENCE_TIME stop,
                       double rate) override;
    HRESULT Active() override;

    int layerNumber() const { return m_layer; }
    // The layer of the parser pin the chain upstream starts from; 0 when there is none.
    int DetectLayer();

    // Worker side, before the frame ending at frameStop: takes every waiting frame that
    // starts by the frame's end into the layer (those ending before it unseen). 1 when
    // the input has nothing more to give for now (ended, flushing, stopped, or a command
    // waits), 0 when its next frame starts later. A frame that cannot be taken into the
    // layer is passed over and reported once.
    int PrepareLayer(const std::atomic<kel::graph::REFERENCE_TIME>& frameStop);

private:
    // Waits for a frame, the end, a flush or a command; true when a frame waits.
    bool WaitForFrame();
    // The layer from the waiting frame; false when it cannot be made.
    bool UpdateLayer();

    CKELVideoMixer& m_mixer;
    std::atomic<int> m_layer{0};
    MixerInputSample m_sample;
};

}  // namespace kel::video
