#pragma once
// What the parser's stream pins share: the media sample as the schedulers write it, the
// variable-size media type of every pin and a look at the next wave packet.

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/Guid.h"
#include "graph/Interfaces.h"
#include "graph/MediaType.h"
#include "kelmodel/KelEventWavePkt.h"
#include "kelschedule/CKELEventScheduler.h"

namespace kel::filters {

using kel::schedule::CKELEventScheduler;
using kel::schedule::SchedulerSample;

// A media sample as the schedulers write it; the times written are kept for the pin.
class SampleAdapter final : public SchedulerSample {
public:
    explicit SampleAdapter(kel::graph::IMediaSample* sample);
    std::uint8_t* data() override { return m_data; }
    std::size_t capacity() const override { return m_capacity; }
    void setActualLength(std::size_t length) override;
    void setTimes(std::int64_t start, std::int64_t stop) override;
    void setDiscontinuity(bool discontinuity) override;

    std::int64_t m_start = 0;
    std::int64_t m_stop = 0;
    bool m_timed = false;
    bool m_discontinuity = false;

private:
    kel::graph::IMediaSample* m_sample;
    std::uint8_t* m_data = nullptr;
    std::size_t m_capacity = 0;
};

// A variable-size type without temporal compression.
kel::graph::MediaType variableType(const kel::base::GUID& major, const kel::base::GUID& sub,
                                   const kel::base::GUID& format, std::span<const std::uint8_t> block);

// The first wave packet the scheduler would deliver, as a wave packet; null without one.
const kel::model::KelEventWavePkt* firstWavePacket(CKELEventScheduler& scheduler);

}  // namespace kel::filters
