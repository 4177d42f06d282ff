#pragma once
// The musical time of the synth filter's input: ticks of 600000000 / timebase / tempo
// units (tick 0 always 10 ms), the notes that sound with the tick at which each ends,
// and the records of the synth stream turned into calls on the synthesizer's events.

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <utility>

#include "kelfilters/KelFilterIds.h"
#include "synthcom/KelSynthInterfaces.h"

namespace kel::synthfilter {

using kel::base::HRESULT;

class CKELSynthTickClock {
public:
    static constexpr std::int64_t kFirstTickLength = 100000;

    CKELSynthTickClock() { ResetTimeline(0); }

    // Tick 0 starts at minus the segment start; the note maps are emptied (no note-offs).
    void ResetTimeline(std::int64_t segmentStart);
    // Sends the note-offs due at the current tick, earliest end first and, among equal
    // ends, in the order the notes started.
    void IssueDueNoteOffs(kel::synth::com::IKELSynthMIDIEvents& events);
    // Acts on the records of one sample. E_UNEXPECTED at a record of an unknown type (the
    // records before it have acted); a record cut short by the end of the data ends it.
    HRESULT DispatchRecords(std::span<const std::uint8_t> data, kel::synth::com::IKELSynthMIDIEvents& events);
    // Moves to the next tick.
    void Advance();

    // Processes every tick that starts before frameStop: due note-offs, then the samples
    // of the tick through consume(tick time) (0 done, 1 the stream ended, a failure).
    // 0 when all are processed, 1 when consume reported the end, E_FAIL on a failure.
    HRESULT ProcessUntil(std::int64_t frameStop, kel::synth::com::IKELSynthMIDIEvents& events,
                         const std::function<HRESULT(std::int64_t tickTime)>& consume);

    std::int64_t tickNumber() const { return m_tickNumber; }
    std::int64_t tickTime() const { return m_tickTime; }
    std::int64_t tickLength() const { return m_tickLength; }
    bool notesPending() const { return !m_pending.empty(); }
    // The end tick of the last note still sounding; -1 when none sounds.
    std::int64_t lastNoteEnd() const;

private:
    using Key = std::pair<std::uint32_t, std::uint32_t>;  // channel, key
    struct QueueEntry {
        std::int64_t end;
        Key note;
    };

    void StartNote(std::uint32_t channel, std::uint32_t key, std::uint32_t duration, std::uint32_t velocity,
                   kel::synth::com::IKELSynthMIDIEvents& events);

    std::int32_t m_tempo = 125;
    std::int32_t m_timebase = 48;
    std::int64_t m_tickNumber = 0;
    std::int64_t m_tickTime = 0;
    std::int64_t m_nextTickNumber = 1;
    std::int64_t m_nextTickTime = kFirstTickLength;
    std::int64_t m_tickLength = kFirstTickLength;
    std::map<Key, std::int64_t> m_pending;
    // Ordered by end tick; equal ends keep their insertion order.
    std::multimap<std::int64_t, Key> m_queue;
};

}  // namespace kel::synthfilter
