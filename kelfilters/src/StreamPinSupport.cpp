/*
 * Adapts media samples to the interface the schedulers write through, and holds two small helpers
 * for the stream pins. Setters pass values on to the sample, and times and discontinuity are also
 * kept in the adapter for reading afterwards.
 */
#include "StreamPinSupport.h"

#include <algorithm>

namespace kel::filters {

using kel::schedule::CKELEventScheduler;
using kel::schedule::ScheduledEvent;

using namespace kel::base;
using namespace kel::graph;
using namespace kel::model;

// The sample is held as a plain pointer and must outlive the adapter. If no buffer is obtained, or
// the size is negative, the capacity is 0.
SampleAdapter::SampleAdapter(IMediaSample* sample) : m_sample(sample) {
    BYTE* buffer = nullptr;
    if (SUCCEEDED(sample->GetPointer(&buffer))) m_data = buffer;
    m_capacity = m_data != nullptr ? static_cast<std::size_t>(std::max<LONG>(0, sample->GetSize())) : 0;
}

void SampleAdapter::setActualLength(std::size_t length) {
    m_sample->SetActualDataLength(static_cast<LONG>(length));
}

void SampleAdapter::setTimes(std::int64_t start, std::int64_t stop) {
    m_start = start;
    m_stop = stop;
    m_timed = true;
    m_sample->SetTime(&start, &stop);
}

void SampleAdapter::setDiscontinuity(bool discontinuity) {
    m_discontinuity = discontinuity;
    m_sample->SetDiscontinuity(discontinuity ? 1 : 0);
}

MediaType variableType(const GUID& major, const GUID& sub, const GUID& format,
                       std::span<const std::uint8_t> block) {
    MediaType type(major, sub, format, block);
    // Sizes vary, so lSampleSize is 0 and the fixed-size flag is cleared.
    type.bFixedSizeSamples = false;
    type.bTemporalCompression = false;
    type.lSampleSize = 0;
    return type;
}

// The first wave packet the scheduler would deliver, as a wave packet; null without one.
const KelEventWavePkt* firstWavePacket(CKELEventScheduler& scheduler) {
    const ScheduledEvent next = scheduler.PeekEvent();
    // The type test must precede the static_cast, which checks nothing at run time.
    if (next.event == nullptr || next.event->getType() != KelEvent::kTypeWavePkt) return nullptr;
    return static_cast<const KelEventWavePkt*>(next.event);
}

}  // namespace kel::filters
