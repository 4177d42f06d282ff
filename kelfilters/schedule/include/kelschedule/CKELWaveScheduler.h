#pragma once
// The scheduler of the wave pins (AAC, ADPCM, Dwa): wave packets. Operation 1
// stores a packet under its wave id, operation 2 stores and delivers it (an
// unchained packet starts the id's list anew, a chained one is appended), and
// operation 3 replays the id's list keeping the entries' spacing.

#include <vector>

#include "kelschedule/CKELEventScheduler.h"

namespace kel::schedule {

using kel::base::HRESULT;

class CKELWaveScheduler : public CKELEventScheduler {
public:
    explicit CKELWaveScheduler(const kel::model::KelFile& file);

    void Reset() override;
    ScheduledEvent NextEvent() override;
    // The packet's audio data, a discontinuity when it is not chained.
    HRESULT WriteSample(const ScheduledEvent& event, SchedulerSample& sample) override;

private:
    struct Replay {
        std::vector<StoredPacket> entries;
        std::size_t next = 0;
        std::size_t track = 0;
        std::int64_t shift = 0;
    };
    Replay m_replay;
};

}  // namespace kel::schedule
