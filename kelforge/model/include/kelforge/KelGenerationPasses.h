#pragma once
// The passes a generated Kel file model goes through before it is written: packet
// order of animations, timing restated after loop marks, one master volume first,
// and the gates of short drum notes.

#include <array>
#include <cstdint>
#include <limits>

#include "kelmodel/KelFile.h"
#include "kelmodel/KelTickClock.h"

namespace kel::forge {

class ModelReporter;

// Moves a type-1 animation packet that precedes a picture packet and a type-2 or
// type-3 animation packet (in time order) right behind the picture packet, at its
// time. First track only. True when a packet moved.
bool orderAnimationPackets(kel::model::KelFile& file);

// Puts the timing in force behind every loop start mark that has no timing event of
// its own time. First track only. The scan is the plain form the one that looks the
// times up is held to.
void restateTimingAfterJumps(kel::model::KelFile& file);
void restateTimingAfterJumpsByScan(kel::model::KelFile& file);

// Keeps the last master volume of the first track, at the front and at time 0, and
// drops the others (their number logged through reporter). True when the track changed.
bool moveMasterVolumeFirst(kel::model::KelFile& file, ModelReporter* reporter = nullptr);
// The log line of moveMasterVolumeFirst for `dropped` volumes (none for 0 or without reporter).
void logDroppedMasterVolumes(std::size_t dropped, ModelReporter* reporter);

// The gate a drum note of at most 50 ticks must have: the ticks until the same key
// sounds again on its channel or its track ends, minus one, at most 50. With
// CheckOnly::Yes the tracks stay as they are. True when a gate needs (or got) a fix.
enum class CheckOnly { No, Yes };
bool checkDrumNotes(kel::model::KelTrackList& tracks, CheckOnly checkOnly);

// The end of the latest event that plays (end markers and fillers play nothing) in a generated
// model once the passes above and the writer's ordering of the tracks have run, gathered from
// the makers' events in any order without the model. Of those passes only three move an event,
// drop one or change its duration, and each is told apart here: a master volume of the first
// track ends at its duration (the one kept stands at time 0); a type-1 animation packet moves
// only up to a type-2 or type-3 packet's time and lasts no longer than it; a drum note's gate
// (and so its duration) changes only where the watch below finds one that may. The writer's
// ordering raises 10070 where an end or a tick count runs past 32 bits; where that is near,
// the ends are not settled either.
class KelEventEnds {
public:
    // An event of the model's track `track`, standing at `time` (its own time by default).
    void add(std::size_t track, const kel::model::KelEvent& event, std::uint32_t time);
    void add(std::size_t track, const kel::model::KelEvent& event) { add(track, event, event.getTime()); }

    // True where the passes leave the end as gathered; false where the model must be made.
    bool settled(CheckOnly drumCheck) const;
    // The end in ms, at most 2^32 - 1, as the model made and passed would give it where settled.
    std::uint32_t lengthMs() const;
    // The master volumes of the first track that moveMasterVolumeFirst would drop.
    std::size_t droppedVolumes() const { return m_firstTrackVolumes > 1 ? m_firstTrackVolumes - 1 : 0; }

private:
    static constexpr std::size_t kDrumChannels = 16;
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

    std::uint64_t m_end = 0;     // events that keep their time and duration
    std::uint64_t m_latest = 0;  // every event as it was made, those that play nothing too
    std::size_t m_firstTrackVolumes = 0;
    std::uint32_t m_volumeShortest = kNone;
    std::uint32_t m_volumeLongest = 0;
    // Type-1 packets of the first track last at most this, type-2 and type-3 ones at least that.
    std::uint32_t m_firstPacketLongest = 0;
    std::uint32_t m_laterPacketShortest = kNone;
    bool m_jumps = false;
    bool m_oddTicks = false;
    double m_shortestTick = kel::model::KelTickClock::kStartTickLength;
    double m_longestTick = kel::model::KelTickClock::kStartTickLength;
    // Drum check: channels (track * 4 + channel) with a note it may shorten or lengthen, and
    // channels a bank change makes a drum channel.
    std::array<bool, kDrumChannels> m_shortNote{};
    std::array<bool, kDrumChannels> m_drumBank{};
};

}  // namespace kel::forge
