#pragma once
// The tempo map of the timeline: segments of milliseconds per tick from a start
// position on, and the snapping of times to their tick grid.

#include <cstdint>
#include <vector>

namespace kel::forge {

enum class SnapMode { Down = 1, Up = 2 };

class CTrackChanges_MsPerTick {
public:
    // A snap whose grid point lies past the 32-bit timeline.
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    struct Segment {
        std::uint32_t position = 0;  // ms
        double msPerTick = 0.0;
    };

    CTrackChanges_MsPerTick(int timebase = 48, int tempo = 125);
    virtual ~CTrackChanges_MsPerTick() = default;

    // Replaces the default segment when it is alone and position is 0, else appends. A
    // pair that gives no positive tick length is ignored.
    void add(std::uint32_t position, int timebase, int tempo);
    void reset();
    // Whole milliseconds per tick of the segment in force at t.
    int msPerTickAt(std::uint32_t t) const;
    // t on the grid of the segment in force at t, or of the first segment; kNone past the end.
    std::uint32_t snap(std::uint32_t t, SnapMode mode) const;
    std::uint32_t snapFirst(std::uint32_t t, SnapMode mode) const;
    const std::vector<Segment>& segments() const { return m_segments; }

    friend bool operator==(const CTrackChanges_MsPerTick& a, const CTrackChanges_MsPerTick& b) {
        if (a.m_segments.size() != b.m_segments.size()) return false;
        for (std::size_t i = 0; i < a.m_segments.size(); ++i)
            if (a.m_segments[i].position != b.m_segments[i].position ||
                a.m_segments[i].msPerTick != b.m_segments[i].msPerTick)
                return false;
        return true;
    }

private:
    const Segment& inForceAt(std::uint32_t t) const;
    static std::uint32_t snapTo(const Segment& segment, std::uint32_t t, SnapMode mode);

    int m_timebase;
    int m_tempo;
    std::vector<Segment> m_segments;
    bool m_onlyDefault = true;
};

}  // namespace kel::forge
