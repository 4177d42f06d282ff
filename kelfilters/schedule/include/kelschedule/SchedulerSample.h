#pragma once
// The part of a media sample that the event schedulers fill: the buffer and its
// capacity, the length of what was written, the times and the discontinuity
// mark. The parser's pins adapt their media samples to it.

#include <cstddef>
#include <cstdint>

namespace kel::schedule {

class SchedulerSample {
public:
    virtual ~SchedulerSample() = default;

    virtual std::uint8_t* data() = 0;
    // Bytes the buffer holds; nothing is written past them.
    virtual std::size_t capacity() const = 0;
    virtual void setActualLength(std::size_t length) = 0;
    // Start and stop in 100-ns units.
    virtual void setTimes(std::int64_t start, std::int64_t stop) = 0;
    virtual void setDiscontinuity(bool discontinuity) = 0;
};

}  // namespace kel::schedule
