/*
 * Rescales note velocities in two passes over the same tracks: convertMidiLevels measures from
 * factor 1.0, then applies the factor it got. Each pass merges the tracks by accumulated time and
 * hands the events one by one to a LevelPassRunner. The runner remembers bank, program and MIDI
 * channel per Kel channel, and that state picks the entry a note has in both level tables. Order
 * within a track therefore decides a note's instrument, while order between tracks only decides
 * when the factor rises. Drum keys outside the tables are rewritten in the measuring pass already.
 */
#include "kelforgelevels/MidiLevelConversion.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <queue>
#include <tuple>
#include <vector>

#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelEventNote.h"

namespace kel::forge::levels {

using namespace kel::model;

namespace {

constexpr int kKelChannels = 16;
constexpr int kChannelsPerTrack = 4;
constexpr int kPercussionChannel = 9;
constexpr int kFirstDrumKey = 35;
constexpr int kLastDrumKey = 81;
// Key 0 without an octave shift is drum key 45, so key 5 is drum key 50 and key 2 one octave down
// is 2 - 12 + 45 = 35.
constexpr int kDrumKeyBase = 45;

using ProgramLevels = std::array<int, 128>;
using DrumLevels = std::array<int, kLastDrumKey - kFirstDrumKey + 1>;

constexpr ProgramLevels kProgramsKel11 = {
    127, 127, 127, 127, 127, 127, 100, 100, 100, 100, 100, 100, 127, 127, 127, 115,  //
    100, 115, 127, 100, 115, 100, 100, 100, 100, 120, 115, 100, 127, 94,  94,  100,  //
    100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 127, 100,  //
    127, 127, 127, 127, 100, 100, 100, 115, 100, 115, 115, 127, 100, 127, 127, 115,  //
    100, 100, 100, 100, 115, 110, 100, 127, 100, 100, 100, 100, 100, 100, 100, 115,  //
    127, 127, 100, 100, 100, 102, 100, 120, 127, 100, 100, 100, 100, 100, 100, 115,  //
    100, 100, 115, 100, 127, 115, 100, 115, 100, 100, 115, 100, 127, 115, 100, 100,  //
    102, 100, 100, 100, 100, 127, 127, 100, 127, 100, 127, 115, 115, 100, 100, 127,
};

constexpr ProgramLevels kProgramsKel2x = {
    115, 115, 115, 115, 115, 115, 100, 100, 100, 100, 100, 100, 115, 115, 102, 127,  //
    100, 127, 120, 100, 127, 100, 100, 100, 100, 127, 127, 100, 115, 127, 127, 100,  //
    100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 115, 100,  //
    108, 108, 100, 108, 100, 100, 100, 127, 100, 127, 127, 115, 100, 115, 115, 127,  //
    100, 100, 100, 100, 127, 127, 100, 115, 100, 100, 100, 100, 100, 100, 100, 127,  //
    115, 102, 100, 100, 100, 127, 100, 127, 115, 100, 100, 100, 100, 100, 100, 127,  //
    100, 100, 127, 100, 115, 127, 100, 127, 100, 100, 127, 100, 115, 127, 100, 100,  //
    127, 100, 100, 100, 100, 120, 120, 100, 102, 100, 115, 127, 127, 100, 100, 115,
};

// Entry 0 is drum key 35, so entry 4 is key 39, with level 72 here and 102 in kDrumsKel2x. Both
// arrays must keep one entry for each key from 35 to 81.
constexpr DrumLevels kDrumsKel11 = {
    127, 127, 115, 110, 72,  110, 127, 72,  127, 72,  127, 90,  127, 127, 115, 127,  //
    80,  102, 80,  54,  102, 127, 110, 127, 80,  127, 127, 127, 127, 127, 127, 127,  //
    127, 127, 102, 102, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,
};

constexpr DrumLevels kDrumsKel2x = {
    120, 120, 115, 110, 102, 110, 127, 72,  127, 72,  127, 72,  127, 127, 72,  127,  //
    80,  72,  80,  110, 72,  127, 72,  127, 80,  127, 127, 127, 127, 127, 127, 127,  //
    127, 127, 72,  72,  127, 127, 127, 127, 127, 127, 127, 127, 127, 90,  90,
};

// Fills every program 0-127 and every drum key 35-81, so the lookups with at() in handleNote find
// an entry for each instrument they can form.
MidiLevelTable buildTable(const ProgramLevels& programs, const DrumLevels& drums) {
    MidiLevelTable table;
    for (int program = 0; program < static_cast<int>(programs.size()); ++program)
        table.emplace(std::make_pair(false, program), programs[program]);
    for (int key = kFirstDrumKey; key <= kLastDrumKey; ++key)
        table.emplace(std::make_pair(true, key), drums[key - kFirstDrumKey]);
    return table;
}

// Per Kel channel: the MIDI channel it plays on and its instrument, packed as
// bank (bits 7-6) and program (bits 5-0).
struct ChannelState {
    // Has no default of its own; the LevelPassRunner constructor sets it before any event is
    // handled.
    int midiChannel;
    // Starts in bank 0, so melodic notes stay unchanged until a bank change selects bank 2 or 3.
    std::uint8_t instrument = 0;
};

// Rewrites a note as drum key 35 (key 2 one octave down). The note has no
// octave setter, so a four-byte note is rebuilt from its bytes; a three-byte
// note stores no octave and only takes the key.
void moveToLowestDrumKey(KelEventNote& note) {
    if (!note.isFourByteForm()) {
        note.setKey(2);
        return;
    }
    // The note is replaced as a whole below, so its time and offset are saved here and set again
    // afterwards.
    const std::uint32_t time = note.getTime();
    const std::uint32_t offset = note.getOffset();
    KelBytes bytes;
    note.getData(bytes);
    // The channel sits in the top two bits and the key in the low six: channel 1 with key 2 gives
    // 0x42.
    bytes[1] = static_cast<std::uint8_t>(note.getChannel() << 6 | 2);
    // The velocity fills the upper six bits; the low two bits, 3, are the octave down that turns
    // key 2 into drum key 35.
    bytes[3] = static_cast<std::uint8_t>(note.getVelocity() << 2 | 3);
    note = KelEventNote(KelByteSpan(bytes));
    note.setTime(time);
    note.setOffset(offset);
}

// State of one pass. It keeps references to both tables and to the warnings, so these must outlive
// it, and it must see the events of a track in playing order.
class LevelPassRunner {
public:
    LevelPassRunner(const MidiLevelTable& fromTable, const MidiLevelTable& toTable, double factor,
                    LevelPass pass, std::string& warnings)
        : m_from(fromTable), m_to(toTable), m_factor(factor), m_pass(pass), m_warnings(warnings) {
        // Until a channel assign arrives, each Kel channel plays on the MIDI channel of its own
        // number, so percussion starts on Kel channel 9: track 2, channel 1.
        for (int k = 0; k < kKelChannels; ++k) m_channels[k].midiChannel = k;
    }

    void handle(std::size_t track, KelEvent& event) {
        // Only the first four tracks carry the sixteen MIDI channels.
        if (track >= kKelChannels / kChannelsPerTrack) return;
        const int base = static_cast<int>(track) * kChannelsPerTrack;
        const int type = event.getType();
        if (type == KelEvent::kTypeNote) {
            if (auto* note = dynamic_cast<KelEventNote*>(&event))
                handleNote(m_channels[base + note->getChannel()], *note);
            return;
        }
        auto* change = dynamic_cast<KelEventChannelChange*>(&event);
        if (change == nullptr) return;
        ChannelState& channel = m_channels[base + change->getChannel()];
        const int value = change->getValue();
        switch (change->getChannelChangeType()) {
            case 1:  // program
                // Program and bank each replace their own bits and leave the other's alone, so the
                // two changes may arrive in either order.
                channel.instrument = static_cast<std::uint8_t>((channel.instrument & 0xC0) | (value & 0x3F));
                break;
            case 2:  // bank
                channel.instrument =
                    static_cast<std::uint8_t>((channel.instrument & 0x3F) | (value & 0x03) << 6);
                break;
            case KelEventChannelChange::kChannelAssign:
                // Stored unmasked: 9 turns the channel into percussion, and another value makes it
                // melodic again with the bank and program it had collected.
                channel.midiChannel = value;
                break;
            default:
                break;
        }
    }

    double factor() const { return m_factor; }

private:
    void handleNote(const ChannelState& channel, KelEventNote& note) {
        std::pair<bool, int> instrument;
        if (channel.midiChannel == kPercussionChannel) {
            int key = note.getKey() + 12 * note.getOctaveShift() + kDrumKeyBase;
            if (key < kFirstDrumKey || key > kLastDrumKey) {
                // Done in the measuring pass as well, so that the applying pass meets a key in
                // range and does not add the warning a second time.
                moveToLowestDrumKey(note);
                key = kFirstDrumKey;
                m_warnings += "* Drum key out of range.\n";
            }
            instrument = {true, key};
        } else {
            // Banks 2 and 3 hold the General MIDI programs 0-63 and 64-127;
            // notes of other banks are not General MIDI instruments.
            if (channel.instrument < 0x80) return;
            // Dropping the top bit leaves the General MIDI program: bank 2 program 5 is 0x85 and
            // gives 5, bank 3 program 5 is 0xC5 and gives 69.
            instrument = {false, channel.instrument & 0x7F};
        }
        const double from = m_from.at(instrument);
        const double to = m_to.at(instrument);
        // The stored velocity has six bits (0-63); doubling brings it to the 0-126 range in which
        // overflow is judged.
        const double velocity = 2.0 * note.getVelocity();
        const auto scaled = static_cast<unsigned>(to / from / m_factor * velocity);
        // Raises the factor just enough to land this note at 127. Velocity 63 on drum key 39 from
        // level 72 to 102 gives 126 * 102 / 72 = 178.5, so the factor becomes about 1.41. It never
        // falls, and starting from 1.0 it never makes quiet content louder to fill the range.
        if (scaled >= 128) m_factor = std::max(m_factor, velocity * to / from * (1.0 / 127));
        // scaled still used the factor from before a rise on this very note, so the clamp to 63
        // keeps such a note within six bits.
        if (m_pass == LevelPass::Apply) note.setVelocity(static_cast<int>(std::min(scaled / 2, 63u)));
    }

    const MidiLevelTable& m_from;
    const MidiLevelTable& m_to;
    double m_factor;
    LevelPass m_pass;
    std::string& m_warnings;
    std::array<ChannelState, kKelChannels> m_channels;
};

}  // namespace

// The table is built on the first call and shared by all later ones, so callers may keep the
// reference.
const MidiLevelTable& midiLevelsKel11() {
    static const MidiLevelTable table = buildTable(kProgramsKel11, kDrumsKel11);
    return table;
}

const MidiLevelTable& midiLevelsKel2x() {
    static const MidiLevelTable table = buildTable(kProgramsKel2x, kDrumsKel2x);
    return table;
}

double convertMidiLevelsPass(KelTrackList& tracks, const MidiLevelTable& fromTable,
                             const MidiLevelTable& toTable, double factor, LevelPass pass,
                             std::string& warnings) {
    LevelPassRunner runner(fromTable, toTable, factor, pass, warnings);
    // Cursors ordered by accumulated ticks, then by track number.
    using Cursor = std::tuple<std::uint64_t, std::size_t, std::size_t>;
    // std::greater puts the earliest cursor on top; at equal ticks the lower track number goes
    // first. A track has at most one cursor queued, which keeps its own events in order.
    std::priority_queue<Cursor, std::vector<Cursor>, std::greater<>> cursors;
    for (std::size_t track = 0; track < tracks.size(); ++track) {
        if (!tracks[track].empty())
            cursors.emplace(static_cast<std::uint64_t>(tracks[track].front()->getDeltaTime()), track, 0);
    }
    while (!cursors.empty()) {
        // Copied out, not bound by reference, because pop() destroys the top element.
        const auto [ticks, track, index] = cursors.top();
        cursors.pop();
        runner.handle(track, *tracks[track][index]);
        if (index + 1 < tracks[track].size())
            cursors.emplace(ticks + static_cast<std::uint64_t>(tracks[track][index + 1]->getDeltaTime()),
                            track, index + 1);
    }
    return runner.factor();
}

double convertMidiLevels(KelTrackList& tracks, const MidiLevelTable& fromTable, const MidiLevelTable& toTable,
                         std::string& warnings) {
    // Both passes must get the same tables; the factor found here is what lets the applying pass
    // scale the first note like the last.
    const double factor =
        convertMidiLevelsPass(tracks, fromTable, toTable, 1.0, LevelPass::Measure, warnings);
    convertMidiLevelsPass(tracks, fromTable, toTable, factor, LevelPass::Apply, warnings);
    return factor;
}

}  // namespace kel::forge::levels
