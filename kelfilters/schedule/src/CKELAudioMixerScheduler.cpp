/*
 * Picks wave control events of two kinds out of the timeline and writes each as an eight-byte
 * sample of two little-endian integers. The base class pulls them through NextEvent and passes
 * them to WriteSample.
 */
#include "kelschedule/CKELAudioMixerScheduler.h"

#include "SampleBytes.h"
#include "kelmodel/KelEventWaveCtrl.h"

using namespace kel::model;

namespace kel::schedule {

using kel::base::HRESULT;

using namespace kel::base;

CKELAudioMixerScheduler::CKELAudioMixerScheduler(const KelFile& file) : CKELEventScheduler(file) {}

ScheduledEvent CKELAudioMixerScheduler::NextEvent() {
    Search search;
    TimelineEvent next;
    while (NextOfTimeline(search, next)) {
        const int kind = next.kind;
        if (kind == KelEvent::kTypeWaveCtrl1 || kind == KelEvent::kTypeWaveCtrl2)
            return {next.track, next.event, next.time};
    }
    return {};
}

HRESULT CKELAudioMixerScheduler::WriteSample(const ScheduledEvent& event, SchedulerSample& sample) {
    if (event.event == nullptr) return S_FALSE;
    const auto* control = dynamic_cast<const KelEventWaveCtrl*>(event.event);
    if (control == nullptr || (control->getCtrlType() != 1 && control->getCtrlType() != 2)) return E_FAIL;
    KelBytes bytes;
    // Control types 1 and 2 are written as 0 and 1, so type 2 with value 50 becomes the pair 1,
    // 50.
    appendInt32(bytes, control->getCtrlType() - 1);
    appendInt32(bytes, control->getValue());
    return CopyToSample(sample, bytes, false);
}

}  // namespace kel::schedule
