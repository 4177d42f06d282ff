#pragma once
// The mixer's control input from the parser's "Video Mixer" pin: its format block sets the
// screen size and the picture inputs; its samples carry nothing.

#include "graph/BaseInputPin.h"

namespace kel::video {

class CKELVideoMixer;

class CKELVideoMixerControlPin final : public kel::graph::BaseInputPin {
public:
    explicit CKELVideoMixerControlPin(CKELVideoMixer& mixer);

    kel::graph::HRESULT CheckMediaType(const kel::graph::MediaType& type) override;
    kel::graph::HRESULT GetMediaType(int position, kel::graph::MediaType* type) override;
    // Makes the inputs a new mask asks for and takes a new size; their failures do not
    // fail the connection.
    kel::graph::HRESULT SetMediaType(const kel::graph::MediaType& type) override;
    kel::graph::HRESULT Receive(kel::graph::IMediaSample* sample) override;
    kel::graph::HRESULT EndOfStream() override;
    kel::graph::HRESULT BeginFlush() override;
    kel::graph::HRESULT EndFlush() override;
    kel::graph::HRESULT NewSegment(kel::graph::REFERENCE_TIME start, kel::graph::REFERENCE_TIME stop,
                                   double rate) override;

private:
    CKELVideoMixer& m_mixer;
};

}  // namespace kel::video
