#pragma once
// The clock that times events from their tick counts. Counts come in the order of all tracks
// merged (never decreasing); each new count moves the clock on by the ticks since the last one
// at the tick length in force, summed as a double count by count, so every pass that times
// events rounds to the same milliseconds.

#include <cstdint>
#include <limits>

namespace kel::model {

class KelEventTiming;

class KelTickClock {
public:
    // The time (ms) at a count not below the last one given. Raises 10070 at 2^32 ticks or
    // past 2^32 - 1 ms.
    std::uint32_t timeAt(std::uint64_t count) {
        if (count == m_count) return m_now;
        if (count >= kTickLimit) overflow();
        m_clock += static_cast<double>(count - m_count) * m_tickLength;
        m_count = count;
        // Rounded, the time is at most kMaxTimeMs exactly when it is below kMaxTimeMs + 0.5.
        if (!(m_clock >= 0.0 && m_clock < kMaxTimeMs + 0.5)) overflow();
        // std::round of a time in that range: the whole part, one up from a fraction of a half.
        const auto whole = static_cast<std::uint32_t>(m_clock);
        m_now = whole + static_cast<std::uint32_t>(m_clock - static_cast<double>(whole) >= 0.5);
        return m_now;
    }
    // The ticks after the current count last as long as the timing's.
    void setTickLength(const KelEventTiming& timing) { m_tickLength = tickLengthOf(timing); }
    // The time of the last count given.
    std::uint32_t now() const { return m_now; }

    static double tickLengthOf(const KelEventTiming& timing);
    // The tick length (ms) before any timing event.
    static constexpr double kStartTickLength = 10.0;
    // Tick counts and times reach at most these; past them a pass raises 10070.
    static constexpr std::uint64_t kTickLimit = std::uint64_t{1} << 32;
    static constexpr double kMaxTimeMs = std::numeric_limits<std::uint32_t>::max();

private:
    // Raises 10070.
    [[noreturn]] static void overflow();

    double m_clock = 0.0;
    double m_tickLength = kStartTickLength;
    std::uint64_t m_count = 0;
    std::uint32_t m_now = 0;
};

}  // namespace kel::model
