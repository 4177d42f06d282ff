#pragma once
// The LEDVIB pin's scheduler: LED and vibration controls.

#include <cstdint>

#include "kelschedule/CKELEventScheduler.h"

namespace kel::schedule {

using kel::base::HRESULT;

class CKELLedVibScheduler : public CKELEventScheduler {
public:
    explicit CKELLedVibScheduler(const kel::model::KelFile& file);

    ScheduledEvent NextEvent() override;
    // int32 kind (0 LED, 1 vibration), int32 on flag, int32 the LED's colour
    // value or the vibration pattern.
    HRESULT WriteSample(const ScheduledEvent& event, SchedulerSample& sample) override;

    // 0x00RRGGBB of LED colour number 1-16; 0 for any other.
    static std::uint32_t LedColorValue(int color);
};

}  // namespace kel::schedule
