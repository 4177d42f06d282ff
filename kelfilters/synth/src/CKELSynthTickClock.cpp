/*
 * Keeps musical time in ticks and turns stream records into synthesizer events. A caller resets
 * the timeline, then for each tick issues the due note-offs, dispatches the samples of that tick
 * and advances. A note record carries its duration, so the clock itself remembers when to end it:
 * one map finds a sounding note by channel and key, the other orders the same notes by end tick,
 * and the two must change together.
 */
#include "kelsynthfilter/CKELSynthTickClock.h"

namespace kel::synthfilter {

using kel::base::HRESULT;

using namespace kel::base;
using kel::synth::com::IKELSynthMIDIEvents;
using kel::synth::com::UCHAR;

namespace {

// Reads a little-endian word: the bytes 34 12 00 00 (hex) give 0x1234. The caller must have
// checked that four bytes are there.
std::uint32_t wordAt(std::span<const std::uint8_t> data, std::size_t offset) {
    return std::uint32_t(data[offset]) | std::uint32_t(data[offset + 1]) << 8 |
           std::uint32_t(data[offset + 2]) << 16 | std::uint32_t(data[offset + 3]) << 24;
}

UCHAR low(std::uint32_t word) {
    return static_cast<UCHAR>(word & 0xFF);
}

// Bytes of a record of the type; 0 for an unknown type.
std::size_t recordSize(std::uint32_t type) {
    // A record is its type word followed by one, two or four argument words, hence 8, 12 or 20
    // bytes.
    if (type == 0 || (type >= 4 && type <= 10)) return 12;
    if (type >= 1 && type <= 3) return 8;
    if (type == 11) return 20;
    return 0;
}

}  // namespace

// With a segment start of 250000 the first ticks fall at -250000, -150000, -50000 and 50000, so
// events ahead of the segment still act. The default timebase and tempo give 600000000 / 48 / 125
// = 100000, the first tick's length.
void CKELSynthTickClock::ResetTimeline(std::int64_t segmentStart) {
    m_tickTime = -segmentStart;
    m_nextTickTime = kFirstTickLength - segmentStart;
    m_tempo = 125;
    m_timebase = 48;
    m_tickNumber = 0;
    m_nextTickNumber = 1;
    m_tickLength = kFirstTickLength;
    m_pending.clear();
    m_queue.clear();
}

void CKELSynthTickClock::IssueDueNoteOffs(IKELSynthMIDIEvents& events) {
    while (!m_queue.empty() && m_queue.begin()->first <= m_tickNumber) {
        const Key note = m_queue.begin()->second;
        m_queue.erase(m_queue.begin());
        // Forgotten before the event is sent, so a later record for this key starts a new note.
        m_pending.erase(note);
        events.doNoteOff(low(note.first), low(note.second));
    }
}

// A duration of 0 counts as one tick. A note started at tick 10 for 5 ticks ends at 15; the same
// key again at tick 12 for 8 moves the end to 20, with no second note-on and the new velocity
// unused.
void CKELSynthTickClock::StartNote(std::uint32_t channel, std::uint32_t key, std::uint32_t duration,
                                   std::uint32_t velocity, IKELSynthMIDIEvents& events) {
    const std::int64_t end = m_tickNumber + (duration == 0 ? 1 : duration);
    const Key note{channel, key};
    auto pending = m_pending.find(note);
    if (pending == m_pending.end()) {
        m_queue.emplace(end, note);
        m_pending.emplace(note, end);
        events.doNoteOn(low(channel), low(key), low(velocity));
        return;
    }
    // A repeated note only moves its note-off.
    auto [first, last] = m_queue.equal_range(pending->second);
    // Other notes may end on the same tick, so the entry is picked by its note and not by the end
    // alone.
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second == note) {
            m_queue.erase(entry);
            break;
        }
    }
    pending->second = end;
    m_queue.emplace(end, note);
}

HRESULT CKELSynthTickClock::DispatchRecords(std::span<const std::uint8_t> data, IKELSynthMIDIEvents& events) {
    const auto length = static_cast<std::int64_t>(data.size());
    std::int64_t offset = 0;
    // The length is signed so that empty data gives -1 here and the loop is not entered.
    while (offset < length - 1) {
        const auto at = static_cast<std::size_t>(offset);
        if (at + 4 > data.size()) return S_OK;
        // The type is taken from the lowest byte; the upper three bytes of the word are ignored.
        const std::uint32_t type = low(wordAt(data, at));
        const std::size_t size = recordSize(type);
        if (size == 0) return E_UNEXPECTED;
        if (at + size > data.size()) return S_OK;
        // Index 0 is the type word. The size check above keeps the indexes used below inside the
        // data.
        auto word = [&](std::size_t index) { return wordAt(data, at + 4 * index); };
        switch (type) {
            case 0: {
                // A timebase of 96 at tempo 120 gives 600000000 / 96 / 120 = 52083 units, rounded
                // down. The minimum of 1 keeps time moving; with a length of 0 the loops that run
                // up to a frame's end would not finish.
                const std::uint32_t timebase = word(1), tempo = word(2);
                m_timebase = static_cast<std::int32_t>(timebase);
                m_tempo = static_cast<std::int32_t>(tempo);
                // A zero timebase or tempo cannot give a length: the ticks keep theirs.
                if (timebase != 0 && tempo != 0)
                    m_tickLength =
                        std::max<std::int64_t>(1, 600000000LL / std::int64_t{timebase} / std::int64_t{tempo});
                break;
            }
            case 1:
                events.doMasterBalance(low(word(1)));
                break;
            case 2:
                events.doMasterCoarseTune(low(word(1)));
                break;
            case 3:
                events.doMasterVolume(low(word(1)));
                break;
            case 4:
                events.doChangeBank(low(word(1)), low(word(2)));
                break;
            case 5:
                events.doProgramChange(low(word(1)), low(word(2)));
                break;
            case 6:
                events.doChangePanpot(low(word(1)), low(word(2)));
                break;
            case 7:
                events.doChangeVolume(low(word(1)), low(word(2)));
                break;
            case 8:
                events.doPitchBend(low(word(1)), low(word(2)));
                break;
            case 9:
                events.doPitchBendRange(low(word(1)), low(word(2)));
                break;
            case 10: {
                // Splits the bend into the part above the low six bits and those six bits doubled:
                // 100 is sent as 1 and 72.
                const std::uint32_t value = word(2);
                events.doPitchBend2(low(word(1)), low(value >> 6), static_cast<UCHAR>((value & 0x3F) * 2));
                break;
            }
            case 11:
                StartNote(word(1), word(2), word(3), word(4), events);
                break;
            default:
                return E_UNEXPECTED;
        }
        offset += static_cast<std::int64_t>(size);
    }
    return S_OK;
}

// The start of the next tick is fixed one step ahead, so a new length first applies to the tick
// after the current one. If tick 0 at time 0 changes the length to 52083, tick 1 still starts at
// 100000 and tick 2 at 152083.
void CKELSynthTickClock::Advance() {
    m_tickNumber = m_nextTickNumber;
    m_tickTime = m_nextTickTime;
    m_nextTickNumber = m_tickNumber + 1;
    m_nextTickTime = m_tickTime + m_tickLength;
}

HRESULT CKELSynthTickClock::ProcessUntil(std::int64_t frameStop, IKELSynthMIDIEvents& events,
                                         const std::function<HRESULT(std::int64_t tickTime)>& consume) {
    if (m_tickTime >= frameStop) return 0;
    do {
        IssueDueNoteOffs(events);
        const HRESULT hr = consume(m_tickTime);
        // The clock does not advance on an end or a failure, so another call resumes at the same
        // tick.
        if (hr == 1) return 1;
        if (FAILED(hr)) return E_FAIL;
        Advance();
    } while (m_tickTime < frameStop);
    return 0;
}

std::int64_t CKELSynthTickClock::lastNoteEnd() const {
    return m_queue.empty() ? -1 : m_queue.rbegin()->first;
}

}  // namespace kel::synthfilter
