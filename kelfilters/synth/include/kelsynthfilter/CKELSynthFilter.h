#pragma once
// The synth filter: plays the synth stream of a Kel file through the synthesizer server
// its format block names and delivers 16-bit stereo PCM frames at the server's rate.

#include <cstdint>
#include <memory>
#include <vector>

#include "com/ComPtr.h"
#include "graph/BaseFilter.h"
#include "kelfilters/KelInterfaces.h"
#include "synthcom/KelSynthInterfaces.h"

namespace kel::synthfilter {

using kel::base::HRESULT;
using kel::com::BSTR;
using kel::filters::IKELSynthInfo;

class CKELSynthInputPin;
class CKELSynthOutputPin;

class CKELSynthFilter final : public kel::com::Implements<kel::graph::BaseFilter, IKELSynthInfo> {
public:
    explicit CKELSynthFilter(kel::com::IUnknown* outer = nullptr);
    ~CKELSynthFilter() override;

    int GetPinCount() override { return 2; }
    kel::graph::BasePin* GetPin(int index) override;
    HRESULT Stop() override;

    // IKELSynthInfo: E_UNEXPECTED before a synthesizer exists.
    HRESULT getSynthVersion(BSTR* version) override;
    HRESULT getSamplingRate(kel::com::ULONG* rate) override;
    HRESULT getMaximumVoices(kel::com::UINT* voices) override;

    // Input pin steps.
    HRESULT ConfigureSynth(const kel::graph::MediaType& type);
    HRESULT OnBeginFlush();
    HRESULT OnEndFlush();
    void OnNewSegment(kel::graph::REFERENCE_TIME start, kel::graph::REFERENCE_TIME stop, double rate);
    // Rendering thread: frames restart at 0 for a segment starting at start.
    void ResetFrames(std::int64_t start);
    kel::synth::com::IKELSynthMIDIEvents& events();

    // Rendering thread steps.
    CKELSynthInputPin& input() { return *m_input; }
    // Renders the next frame: S_OK delivered (or before the segment), S_FALSE refused
    // downstream, a failure. silent receives whether every value was 0.
    HRESULT RenderFrame(bool& silent, bool deliver = true);
    void AdvanceFrame() { ++m_frameIndex; }
    std::int64_t FrameStart() const;
    std::int64_t FrameStop() const;
    // Restart command: frame 0 of segment 0 and a freshly set-up synthesizer.
    void Restart();

private:
    void SetupSynth();
    std::int64_t FrameTime(std::int64_t index) const;

    std::unique_ptr<CKELSynthInputPin> m_input;
    std::unique_ptr<CKELSynthOutputPin> m_output;
    kel::com::ComPtr<kel::synth::com::IKELSynth> m_synth;
    kel::com::ComPtr<kel::synth::com::IKELSynthMIDIEvents> m_events;
    kel::com::ComPtr<kel::synth::com::IKELSynthDLS> m_dls;
    std::vector<kel::com::LONG> m_accumulator;
    kel::com::UINT m_samplesPerFrame = 0;
    kel::com::ULONG m_rate = 0;
    std::int64_t m_frameIndex = 0;
    std::int64_t m_segmentStart = 0;
};

}  // namespace kel::synthfilter
