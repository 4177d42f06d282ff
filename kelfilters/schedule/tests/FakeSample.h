#pragma once
// A sample over a heap buffer of exactly its capacity, so that a write past
// the end is caught by the address sanitizer, recording what a scheduler set.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kelschedule/SchedulerSample.h"

namespace keltest {

class FakeSample : public kel::schedule::SchedulerSample {
public:
    // Bytes of a fresh buffer are 0xCD, so that stale content shows.
    explicit FakeSample(std::size_t capacity) : m_buffer(new std::uint8_t[capacity]), m_capacity(capacity) {
        clear();
    }

    std::uint8_t* data() override { return m_buffer.get(); }
    std::size_t capacity() const override { return m_capacity; }
    void setActualLength(std::size_t length) override { actualLength = length; }
    void setTimes(std::int64_t startTime, std::int64_t stopTime) override {
        start = startTime;
        stop = stopTime;
        timesSet = true;
    }
    void setDiscontinuity(bool value) override { discontinuity = value; }

    // The bytes the actual length covers.
    std::vector<std::uint8_t> bytes() const {
        const std::size_t length = actualLength < m_capacity ? actualLength : m_capacity;
        return {m_buffer.get(), m_buffer.get() + length};
    }

    // Forgets what was set and fills the buffer with 0xCD.
    void clear() {
        for (std::size_t index = 0; index < m_capacity; ++index) m_buffer[index] = 0xCD;
        actualLength = 0;
        start = stop = -1;
        timesSet = false;
        discontinuity = false;
    }

    std::size_t actualLength = 0;
    std::int64_t start = -1;
    std::int64_t stop = -1;
    bool timesSet = false;
    bool discontinuity = false;

private:
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::size_t m_capacity;
};

}  // namespace keltest
