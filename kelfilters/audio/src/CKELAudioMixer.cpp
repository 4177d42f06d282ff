/*
 * Mixes one decoded audio stream with a timed stream of volume and pan changes on a worker thread.
 * For each audio sample, Produce has the control pin apply the changes due by its start, then has
 * the output pin scale and deliver it. The audio input exists only after the control input has
 * connected, since that connection brings the sample rate. Pause and Stop hold the filter lock and
 * steer the worker by commands, while m_abortWait cuts clock waits short. The end of stream goes
 * downstream once, after both inputs have ended.
 */
#include "kelaudio/CKELAudioMixer.h"

#include <algorithm>

#include "CKELAudioInputPin.h"
#include "CKELAudioMixerControlPin.h"
#include "CKELAudioMixerOutputPin.h"
#include "com/ClassFactory.h"
#include "graph/FormatBlocks.h"
#include "graph/Guids.h"
#include "kelaudio/AudioMixerGain.h"
#include "kelfilters/KelFilterIds.h"

namespace kel::audio {

using kel::base::HRESULT;
using kel::filters::CLSID_KELAudioMixer;
using kel::filters::FORMAT_KelAudioMix;
using kel::mixerinput::MixerInputSample;

using namespace kel::base;
using namespace kel::graph;

namespace {

constexpr std::uint32_t kEndOfStreamWaitMs = 1000;
// How often the worker looks for a live audio input before streaming.
constexpr std::uint32_t kStartPollMs = 10;
// REFERENCE_TIME counts units of 100 ns, so a wait of 1000 ms becomes 10,000,000 units.
constexpr REFERENCE_TIME kUnitsPerMs = 10'000;

// A provisional type for the time before any rate is known. OnControlConnected later replaces the
// rate but keeps the two channels and 16 bits.
MediaType initialOutputType() {
    return MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx,
                     writeWaveFormatEx(pcmFormat(8000, 2, 16)));
}

}  // namespace

const StreamingProtocol CKELAudioMixer::kProtocol{
    .init = kCommandInit,
    .pause = kCommandPause,
    .run = kCommandRun,
    .stop = kCommandStop,
    .exit = kCommandExit,
    .quiet = commandBit(4),
    .leaveLoop = commandBit(kCommandStop),
    .exitBeforeInit = StreamingProtocol::ExitBeforeInit::Refused,
};

CKELAudioMixer::CKELAudioMixer(kel::com::IUnknown* outer)
    : BaseFilter(CLSID_KELAudioMixer, u"KEL Audio Mixer Filter", outer),
      StreamingWorker(kProtocol),
      m_outputType(initialOutputType()),
      m_volume(kMixerDefaultVolume),
      m_pan(kMixerDefaultPan),
      m_sample(std::make_unique<MixerInputSample>()) {
    m_control = std::make_unique<CKELAudioMixerControlPin>(*this);
    m_output = std::make_unique<CKELAudioMixerOutputPin>(*this, m_outputType);
}

// A filter destroyed without a Stop may still have its worker. The thread has to end before the
// pins it uses are destroyed, and m_abortWait comes first so that a clock wait cannot delay the
// commands.
CKELAudioMixer::~CKELAudioMixer() {
    if (threadExists()) {
        m_abortWait.set();
        callWorker(kCommandStop);
        callWorker(kCommandExit);
        close();
    }
}

HRESULT CKELAudioMixer::CreateInstance(kel::com::IUnknown* outer, const kel::com::IID& iid,
                                       void** object) noexcept {
    return kel::com::createInstance<CKELAudioMixer>(outer, iid, object);
}

int CKELAudioMixer::GetPinCount() {
    return audio() != nullptr ? 3 : 2;
}

BasePin* CKELAudioMixer::GetPin(int index) {
    switch (index) {
        case 0:
            return m_control.get();
        case 1:
            return m_output.get();
        case 2:
            return audio();
        default:
            return nullptr;
    }
}

// Before an audio pin exists, m_noAudio gives the control pin's wait a valid event to include.
Event& CKELAudioMixer::audioFlushingEvent() {
    CKELAudioInputPin* pin = audio();
    return pin != nullptr ? pin->flushingEvent() : m_noAudio;
}

void CKELAudioMixer::SetVolume(int value) {
    m_volume = std::clamp(value, 0, 63);
}

void CKELAudioMixer::SetPan(int value) {
    m_pan = std::clamp(value, 0, 63);
}

// Undoes what the last Stop and end of stream left set. Otherwise m_abortWait would cut the next
// clock waits short, and m_endDelivered would suppress the next end of stream.
void CKELAudioMixer::AllowWaits() {
    m_abortWait.reset();
    m_endDelivered = false;
}

// Only the step from stopped to paused starts the worker; pausing a running filter just changes
// its state. The old state is read and the events are cleared before BaseFilter::Pause, which
// changes the one and lets the pins begin to use the others.
HRESULT CKELAudioMixer::Pause() {
    ScopedLock lock(m_filterLock);
    const bool wasStopped = isStopped();
    if (wasStopped) {
        m_control->ResetEvents();
        if (CKELAudioInputPin* pin = audio()) pin->ResetEvents();
        AllowWaits();
    }
    const HRESULT hr = BaseFilter::Pause();
    if (FAILED(hr) || !wasStopped) return hr;
    if (threadExists()) {
        callWorker(kCommandPause);
    } else {
        if (!create()) return E_FAIL;
        // Init must succeed before run is sent. The worker gets run already at pause, so audio can
        // reach the renderer before the graph itself runs.
        const HRESULT init = callWorker(kCommandInit);
        if (FAILED(init)) return init;
        callWorker(kCommandRun);
    }
    return hr;
}

HRESULT CKELAudioMixer::Stop() {
    ScopedLock lock(m_filterLock);
    // Set before the base class stops the pins, so that a thread inside WaitOnClock returns at
    // once.
    m_abortWait.set();
    const HRESULT hr = BaseFilter::Stop();
    if (SUCCEEDED(hr) && threadExists()) {
        // Setting the input pins' events ends waits on them, so the worker can answer the stop and
        // exit commands that follow.
        m_control->SetEvents();
        if (CKELAudioInputPin* pin = audio()) pin->SetEvents();
        callWorker(kCommandStop);
        callWorker(kCommandExit);
        close();
    }
    return hr;
}

HRESULT CKELAudioMixer::OnControlConnected() {
    const MediaType& type = m_control->connectionType();
    if (type.formattype != FORMAT_KelAudioMix || type.formatSize() != 4) return E_FAIL;
    // The rate is stored low byte first: the bytes 44 AC 00 00 (hex) give 44100.
    const std::uint32_t rate = static_cast<std::uint32_t>(type.format()[0]) |
                               static_cast<std::uint32_t>(type.format()[1]) << 8 |
                               static_cast<std::uint32_t>(type.format()[2]) << 16 |
                               static_cast<std::uint32_t>(type.format()[3]) << 24;
    m_announcedRate = rate;

    WaveFormatEx format = readWaveFormatEx(m_outputType.format()).value_or(pcmFormat(8000, 2, 16));
    // A file whose first track holds no packet to announce gives 0: the output keeps its rate,
    // which a renderer can take, until the decoded audio's connection brings the real one.
    if (rate != 0) {
        // The byte rate must follow the sample rate: 4 bytes per stereo frame at 44100 Hz make
        // 176,400 bytes per second.
        format.nSamplesPerSec = rate;
        format.nAvgBytesPerSec = format.nBlockAlign * rate;
    }
    m_outputType.setFormat(writeWaveFormatEx(format));
    // One audio input: a second control connection keeps the one there is.
    if (audio() == nullptr) {
        // The pin is given m_outputType, so the new format has to be stored before this. The
        // raised pin version lets enumerators notice that the filter went from two pins to three.
        m_audioOwner = std::make_unique<CKELAudioInputPin>(*this, m_outputType);
        m_audio = m_audioOwner.get();
        incrementPinVersion();
    }
    // The control connection takes over this result, so it fails when a connected downstream pin
    // refuses the rate.
    return m_output->SetRate(format.nSamplesPerSec);
}

// Runs at the end of either input. The first to end finds the other still open and returns; the
// second goes on.
HRESULT CKELAudioMixer::CheckEndOfStream() {
    CKELAudioInputPin* pin = audio();
    if (pin == nullptr || !pin->endOfStreamReceived() || !m_control->endOfStreamReceived()) return S_OK;
    // The exchange lets one caller through even if both inputs end at the same moment; AllowWaits
    // arms it again.
    if (m_endDelivered.exchange(true)) return S_OK;
    m_volume = kMixerDefaultVolume;
    m_pan = kMixerDefaultPan;
    // A stop or a seek during the wait ends it; the stream then has not ended.
    if (!WaitOnClock(kEndOfStreamWaitMs)) return S_OK;
    return m_output->isConnected() ? m_output->DeliverEndOfStream() : S_OK;
}

// Returns true when the time has passed or the clock cannot be used, false when m_abortWait ended
// the wait. With no clock it does not wait, but just reports whether an abort is pending.
bool CKELAudioMixer::WaitOnClock(std::uint32_t ms) {
    kel::com::ComPtr<IReferenceClock> reference = clock();
    if (!reference) return m_abortWait.wait(0) == false;
    REFERENCE_TIME now = 0;
    if (FAILED(reference->GetTime(&now))) return true;
    Event due(ResetMode::Manual);
    DWORD_PTR cookie = 0;
    if (FAILED(reference->AdviseTime(now, ms * kUnitsPerMs, &due, &cookie))) return true;
    const WaitResult result = waitForAny({&due, &m_abortWait}, kInfinite);
    // After an abort the clock still holds the advise, and must drop it before the local event it
    // would signal goes out of scope.
    reference->Unadvise(cookie);
    return result.status == WaitStatus::Signalled && result.index == 0;
}

BaseOutputPin& CKELAudioMixer::StreamOutput() {
    return *m_output;
}

// Holds the worker until the audio input is connected, streaming and not ended, or a command is
// pending. The pin is looked up on each turn because it may be created in the meantime.
HRESULT CKELAudioMixer::OnThreadStartPlay() {
    while (!checkRequest(nullptr)) {
        CKELAudioInputPin* pin = audio();
        if (pin != nullptr && pin->isConnected() && !pin->hasEnded() && pin->CheckStreaming() == S_OK) break;
        WaitForCommand(kStartPollMs);
    }
    return S_OK;
}

StreamStep CKELAudioMixer::Produce() {
    CKELAudioInputPin* pin = audio();
    if (pin == nullptr) {
        WaitForCommand(kStartPollMs);
        return StreamStep::yield();
    }
    MixerInputSample& sample = *m_sample;
    // The control pin's ready event ends the idle wait early, so control samples that arrive after
    // the audio's end are consumed without delay.
    if (!pin->GetNextSample(sample, &m_control->readyEvent())) {
        // Control samples after the audio's end apply to nothing; taking them lets the
        // control stream end too, so that the end can go downstream.
        if (pin->endOfStreamReceived()) m_control->ConsumeWaiting();
        return StreamStep::yield();
    }
    // Levels hold for a whole audio sample: a change timed inside one is first heard in the next.
    // This must therefore come before ProcessSample, which reads the volume and pan.
    m_control->ApplyDueControls(sample.start);
    const HRESULT hr = m_output->ProcessSample(sample);
    // Released whatever the result, because the upstream Receive waits for it. The worker is done
    // with its copy by then.
    pin->ReleaseSample(sample.sequence);
    if (hr == VFW_E_NOT_COMMITTED) {
        WaitForCommand(1);
    } else if (FAILED(hr)) {
        // The mixer's own failure ends the stream without an abort event.
        return StreamStep::endOfStream();
    }
    return StreamStep::goOn();
}

}  // namespace kel::audio
