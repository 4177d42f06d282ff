/*
 * Receives timed volume and pan changes and passes them to the mixer when the audio reaches their
 * time. On the worker thread, ApplyDueControls waits for a sample, copies it into m_sample, and
 * releases it only once it has been applied. A sample that lies ahead stays unreleased, so a later
 * call finds it again. Connecting this pin makes the mixer read the rate and create its audio
 * input, and new segments go straight to the mixer's output.
 */
#include "CKELAudioMixerControlPin.h"
#include "CKELAudioMixerOutputPin.h"

#include <cstring>

#include "graph/Results.h"
#include "kelaudio/CKELAudioMixer.h"
#include "kelfilters/KelFilterIds.h"

namespace kel::audio {

using kel::graph::VFW_E_TYPE_NOT_ACCEPTED;
using kel::graph::VFW_S_NO_MORE_ITEMS;

using kel::base::HRESULT;
using kel::filters::FORMAT_KelAudioMix;
using kel::filters::MEDIASUBTYPE_KelAudioMix;
using kel::filters::MEDIATYPE_KelMix;
using kel::mixerinput::CKELMixerInputPin;

using namespace kel::base;
using kel::graph::MediaType;
using kel::graph::REFERENCE_TIME;

CKELAudioMixerControlPin::CKELAudioMixerControlPin(CKELAudioMixer& mixer)
    : CKELMixerInputPin(mixer, mixer, u"KEL Audio Mixer Input Pin"), m_mixer(mixer) {}

HRESULT CKELAudioMixerControlPin::CheckMediaType(const MediaType& type) {
    return type.majortype == MEDIATYPE_KelMix && type.subtype == MEDIASUBTYPE_KelAudioMix &&
                   type.formattype == FORMAT_KelAudioMix
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CKELAudioMixerControlPin::GetMediaType(int position, MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (type == nullptr) return E_POINTER;
    *type = MediaType(MEDIATYPE_KelMix, MEDIASUBTYPE_KelAudioMix, FORMAT_KelAudioMix);
    return S_OK;
}

HRESULT CKELAudioMixerControlPin::CompleteConnect(kel::graph::IPin*) {
    return m_mixer.OnControlConnected();
}

HRESULT CKELAudioMixerControlPin::EndOfStream() {
    // The audio may have ended first: whichever input ends last sends the end downstream.
    return EndOfStreamStep();
}

HRESULT CKELAudioMixerControlPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    BasePin::NewSegment(start, stop, rate);
    return m_mixer.output().DeliverNewSegment(start, stop, rate);
}

// The wait has no time limit, so the end, a flush, a worker command and an audio flush all have to
// be able to break it. Index 2 below is readyEvent's place in the array and must move with it.
bool CKELAudioMixerControlPin::WaitForSample() {
    Waitable* objects[] = {&endedEvent(), &flushingEvent(), &readyEvent(), &m_mixer.requestEvent(),
                           &m_mixer.audioFlushingEvent()};
    const WaitResult result = waitForAny(objects, kInfinite);
    return result.status == WaitStatus::Signalled && result.index == 2;
}

void CKELAudioMixerControlPin::ConsumeWaiting() {
    while (TakeSample(m_sample)) ReleaseSample(m_sample.sequence);
}

// Audio is held back until a control sample later than it shows that no earlier change is still to
// come, or until the wait is broken. With time 500 and control samples at 300, 450 and 700, the
// first two are applied and released, the third stays waiting, and the result is 0.
int CKELAudioMixerControlPin::ApplyDueControls(REFERENCE_TIME time) {
    if (CheckStreaming() != S_OK || hasEnded()) return 1;
    if (!WaitForSample() || !TakeSample(m_sample)) return 1;
    if (m_sample.start > time) return 0;
    for (;;) {
        // Samples under 8 bytes and other kinds change nothing, but are still released so that
        // upstream can continue.
        if (m_sample.bytes.size() >= 8) {
            std::int32_t kind = 0, value = 0;
            std::memcpy(&kind, m_sample.bytes.data(), 4);
            std::memcpy(&value, m_sample.bytes.data() + 4, 4);
            if (kind == 0) m_mixer.SetVolume(value);
            if (kind == 1) m_mixer.SetPan(value);
        }
        ReleaseSample(m_sample.sequence);
        if (!WaitForSample() || !TakeSample(m_sample)) return 1;
        if (m_sample.start > time) return 0;
    }
}

}  // namespace kel::audio
