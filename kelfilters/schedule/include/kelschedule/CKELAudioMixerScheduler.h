#pragma once
// The Audio Mixer pin's scheduler: wave volume and balance controls.

#include "kelschedule/CKELEventScheduler.h"

namespace kel::schedule {

using kel::base::HRESULT;

class CKELAudioMixerScheduler : public CKELEventScheduler {
public:
    explicit CKELAudioMixerScheduler(const kel::model::KelFile& file);

    ScheduledEvent NextEvent() override;
    // int32 0 for volume or 1 for balance, int32 the 6-bit value.
    HRESULT WriteSample(const ScheduledEvent& event, SchedulerSample& sample) override;
};

}  // namespace kel::schedule
