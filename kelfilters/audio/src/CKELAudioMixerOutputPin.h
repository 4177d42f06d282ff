#pragma once
// The mixer's output: 16-bit stereo PCM at the decoded audio's rate, silence in the gaps
// before discontinuities, and the media type carried on the next sample after a rate change.

#include <atomic>
#include <mutex>

#include "graph/BaseOutputPin.h"
#include "graph/FormatBlocks.h"
#include "graph/MediaType.h"
#include "kelmixerinput/CKELMixerInputPin.h"

namespace kel::audio {

using kel::base::HRESULT;
using kel::com::LONG;
using kel::mixerinput::MixerInputSample;

class CKELAudioMixer;

class CKELAudioMixerOutputPin final : public kel::graph::BaseOutputPin {
public:
    // The size of every output buffer.
    static constexpr LONG kBufferSize = 0x70000;

    CKELAudioMixerOutputPin(CKELAudioMixer& mixer, const kel::graph::MediaType& type);

    HRESULT CheckMediaType(const kel::graph::MediaType& type) override;
    HRESULT GetMediaType(int position, kel::graph::MediaType* type) override;
    HRESULT SetMediaType(const kel::graph::MediaType& type) override;
    HRESULT DecideBufferSize(kel::graph::IMemAllocator* allocator,
                             kel::graph::ALLOCATOR_PROPERTIES* request) override;

    HRESULT Deliver(kel::graph::IMediaSample* sample);
    HRESULT GetOutputBuffer(kel::graph::IMediaSample** sample);

    // Follows the decoded format: same rate and bits, always two channels.
    HRESULT AdaptFormat(const kel::graph::WaveFormatEx& input);
    HRESULT SetRate(std::uint32_t rate);

    // Worker side: one input sample converted and delivered, silence first when due.
    // S_OK or S_FALSE to go on, 1 when the sample was dropped, otherwise the failure.
    HRESULT ProcessSample(const MixerInputSample& input);
    HRESULT FillSilence(kel::graph::REFERENCE_TIME start, kel::graph::REFERENCE_TIME stop);
    void ResetLastStop() { m_lastStop = 0; }
    // Mono input is expanded to pairs; stereo passes as it is; other counts change nothing.
    void FollowChannels(std::uint16_t channels) {
        if (channels == 1) m_mono = true;
        if (channels == 2) m_mono = false;
    }

    kel::graph::MediaType currentType();
    bool isMono() const { return m_mono; }

private:
    kel::graph::WaveFormatEx currentFormat();
    void setCurrentFormat(const kel::graph::WaveFormatEx& format);
    HRESULT DeliverPiece(const std::int16_t* values, std::size_t byteCount, kel::graph::REFERENCE_TIME start,
                         kel::graph::REFERENCE_TIME stop);

    CKELAudioMixer& m_mixer;
    std::mutex m_typeLock;
    kel::graph::MediaType m_current;
    std::atomic<kel::graph::REFERENCE_TIME> m_lastStop{0};
    std::atomic<bool> m_typeChanged{false};
    std::atomic<bool> m_mono{false};
    std::vector<std::int16_t> m_work;
};

}  // namespace kel::audio
