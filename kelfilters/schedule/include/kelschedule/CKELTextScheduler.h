#pragma once
// The Text pin's scheduler: text controls and text packets.

#include "kelschedule/CKELEventScheduler.h"

namespace kel::schedule {

using kel::base::HRESULT;

class CKELTextScheduler : public CKELEventScheduler {
public:
    explicit CKELTextScheduler(const kel::model::KelFile& file);

    ScheduledEvent NextEvent() override;
    // Control: 0 and the action's value byte. Packet: 1, the flag byte, the
    // text and a terminating 0, with four zero bytes after it counted in the
    // actual length (text length + 7), which the text decoder relies on.
    HRESULT WriteSample(const ScheduledEvent& event, SchedulerSample& sample) override;
};

}  // namespace kel::schedule
