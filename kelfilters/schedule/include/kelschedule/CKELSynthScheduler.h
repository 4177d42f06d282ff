#pragma once
// The Synth pin's scheduler: the music events, written as synth stream
// records, all events of one instant in one sample. Channel assignments set
// the synth channel of a track's channel and give no record.

#include <array>

#include "kelschedule/CKELEventScheduler.h"

namespace kel::schedule {

using kel::base::HRESULT;

class CKELSynthScheduler : public CKELEventScheduler {
public:
    static constexpr int kChannels = 16;

    explicit CKELSynthScheduler(const kel::model::KelFile& file);

    // Also maps every channel to itself and clears the banks.
    void Reset() override;
    // Merges the records of the events of one instant; an instant whose
    // records exceed the sample goes on in the next sample at the same time.
    HRESULT FillSample(SchedulerSample& sample) override;
    ScheduledEvent NextEvent() override;
    // The records of one event.
    HRESULT WriteSample(const ScheduledEvent& event, SchedulerSample& sample) override;

private:
    // Appends the event's records; false for an event without records.
    bool AppendRecords(const ScheduledEvent& event, kel::model::KelBytes& out);
    // Table index of a track's channel 0-3; tracks past the fourth share the
    // entries of the first ones.
    static std::size_t ChannelIndex(std::size_t track, int channel);

    std::array<int, kChannels> m_map{};
    std::array<int, kChannels> m_bank{};
    kel::model::KelBytes m_records;
};

}  // namespace kel::schedule
