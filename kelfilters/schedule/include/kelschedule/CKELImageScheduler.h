#pragma once
// The Image pin's scheduler: picture controls and picture packets. Packets of
// operations 1 and 2 are stored under their picture id; operation 3 replays
// the stored packet at its own time.

#include "kelschedule/CKELEventScheduler.h"

namespace kel::schedule {

using kel::base::HRESULT;

class CKELImageScheduler : public CKELEventScheduler {
public:
    explicit CKELImageScheduler(const kel::model::KelFile& file);

    ScheduledEvent NextEvent() override;
    // Control: int32 0, int32 action code. Packet: int32 1, format code,
    // alignment codes, raw position bytes (int32 each), then the picture data.
    HRESULT WriteSample(const ScheduledEvent& event, SchedulerSample& sample) override;
};

}  // namespace kel::schedule
