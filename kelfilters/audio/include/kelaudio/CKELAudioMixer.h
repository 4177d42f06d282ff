#pragma once
// The audio mixer filter: decoded wave audio in (pin 2, made once the control pin connects),
// the file's wave volume and pan changes in (pin 0), 16-bit stereo PCM out (pin 1) with the
// gaps before discontinuities filled with silence. A worker thread hands one audio sample at a
// time from the audio input to the output, applying the control samples due by its start.

#include <atomic>
#include <memory>

#include "base/Event.h"
#include "graph/BaseFilter.h"
#include "graph/MediaType.h"
#include "graph/StreamingWorker.h"
#include "kelmixerinput/CKELMixerInputPin.h"

namespace kel::audio {

using kel::mixerinput::MixerInputOwner;
using kel::mixerinput::MixerInputSample;

using kel::graph::DWORD;
using kel::graph::HRESULT;
using kel::graph::LONG;
using kel::graph::ULONG;

class CKELAudioMixerControlPin;
class CKELAudioMixerOutputPin;
class CKELAudioInputPin;

class CKELAudioMixer final : public kel::graph::BaseFilter,
                             public kel::graph::StreamingWorker,
                             public MixerInputOwner {
public:
    enum Command : DWORD {
        kCommandInit = 0,
        kCommandPause = 1,
        kCommandRun = 2,
        kCommandStop = 3,
        kCommandExit = 5
    };
    // 4 is answered S_OK and does nothing; only stop ends the loop; exit before init is
    // refused like any other command.
    static const kel::graph::StreamingProtocol kProtocol;

    explicit CKELAudioMixer(kel::com::IUnknown* outer = nullptr);
    ~CKELAudioMixer() override;
    static kel::com::HRESULT CreateInstance(kel::com::IUnknown* outer, const kel::com::IID& iid,
                                            void** object) noexcept;

    int GetPinCount() override;
    kel::graph::BasePin* GetPin(int index) override;
    HRESULT Pause() override;
    HRESULT Stop() override;

    // Pin steps.
    HRESULT OnControlConnected();
    HRESULT CheckEndOfStream();
    // Waits ms of the reference clock; at once without a clock, or when a stop or a flush
    // comes. False when the wait was cut short.
    bool WaitOnClock(std::uint32_t ms);
    void AbortWaits() { m_abortWait.set(); }
    void AllowWaits();

    // MixerInputOwner
    HRESULT OnInputBeginFlush() override {
        AbortWaits();
        return kel::base::S_OK;
    }
    HRESULT OnInputEndFlush() override {
        AllowWaits();
        return kel::base::S_OK;
    }
    HRESULT OnInputEnded() override { return CheckEndOfStream(); }

    int volume() const { return m_volume; }
    int pan() const { return m_pan; }
    void SetVolume(int value);
    void SetPan(int value);
    std::uint32_t announcedRate() const { return m_announcedRate; }

    CKELAudioMixerOutputPin& output() { return *m_output; }
    CKELAudioMixerControlPin& control() { return *m_control; }
    // Null until the control pin has connected.
    CKELAudioInputPin* audio() { return m_audio.load(); }
    kel::base::Event& audioFlushingEvent();

private:
    // Streaming thread.
    kel::graph::BaseOutputPin& StreamOutput() override;
    HRESULT OnThreadStartPlay() override;
    kel::graph::StreamStep Produce() override;

    kel::graph::MediaType m_outputType;
    std::unique_ptr<CKELAudioMixerControlPin> m_control;
    std::unique_ptr<CKELAudioMixerOutputPin> m_output;
    std::unique_ptr<CKELAudioInputPin> m_audioOwner;
    std::atomic<CKELAudioInputPin*> m_audio{nullptr};
    std::atomic<int> m_volume;
    std::atomic<int> m_pan;
    std::atomic<std::uint32_t> m_announcedRate{8000};
    std::atomic<bool> m_endDelivered{false};
    std::unique_ptr<MixerInputSample> m_sample;  // the audio sample the worker hands on, kept
    kel::base::Event m_abortWait{kel::base::ResetMode::Manual};
    kel::base::Event m_noAudio{kel::base::ResetMode::Manual};
};

}  // namespace kel::audio
