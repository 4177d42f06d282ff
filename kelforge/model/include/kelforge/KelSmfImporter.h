#pragma once
// Standard MIDI files (format 0 or 1, metrical division) into the four tracks of
// Kel MIDI events that a MIDI resource holds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "kelmodel/KelFile.h"

namespace kel::forge {

using SmfBytes = std::span<const std::uint8_t>;

// Message ids of the importer's texts.
namespace msg {
inline constexpr std::uint32_t kSmfEndOfFile = 10054;
inline constexpr std::uint32_t kSmfEndOfTrack = 10055;
inline constexpr std::uint32_t kSmfTooSmall = 10056;
inline constexpr std::uint32_t kSmfBadHeader = 10057;
inline constexpr std::uint32_t kSmfBadHeaderLength = 10058;
inline constexpr std::uint32_t kSmfBadFormat = 10059;
inline constexpr std::uint32_t kSmfMultiSong = 10060;
inline constexpr std::uint32_t kSmfSmpte = 10061;
inline constexpr std::uint32_t kSmfBadTrack = 10062;
inline constexpr std::uint32_t kSmfBadTrackFormat = 10063;
inline constexpr std::uint32_t kSmfOverflow = 10064;
inline constexpr std::uint32_t kSmfExpectedStatus = 10065;
inline constexpr std::uint32_t kSmfStatusInSysEx = 10066;
inline constexpr std::uint32_t kSmfStatusInSongPointer = 10067;
inline constexpr std::uint32_t kSmfUndefinedSystem = 10068;
inline constexpr std::uint32_t kSmfStatusInData = 10069;
inline constexpr std::uint32_t kSmfPitchBendSaturated = 10188;
inline constexpr std::uint32_t kSmfTooManyEvents = 69008;
// A warning: a SysEx message whose length runs past the end of its track (read to its end byte).
inline constexpr std::uint32_t kSmfSysExPastTrack = 69095;
}  // namespace msg

struct KelSmfHeader {
    int format = 0;
    int trackCount = 0;
    int division = 0;
};

// A channel message. Its tick fits 32 bits: a file whose ticks go past that is refused once read.
struct KelSmfMessage {
    std::uint32_t time = 0;
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};

// Where each note on of one channel's list ends: the time of the first later note
// off (or note on with velocity 0) of its key, else endTime. Entries of other
// messages are unspecified (ticks fit 32 bits, as KelSmfMessage holds them). The scan is the
// plain form the indexed one is held to.
std::vector<std::uint32_t> smfNoteEnds(std::span<const KelSmfMessage> messages, std::uint32_t endTime);
std::vector<std::uint32_t> smfNoteEndsByScan(std::span<const KelSmfMessage> messages, std::uint32_t endTime);

// Sorts keys as the import orders each track's events by tick (stably): the list is a few runs
// in order (one a channel), merged pairwise into place with the shorter run of each pair set
// aside; many runs are sorted. Returns false when they were in order already. The plain sort of
// the keys is what it is held to.
bool sortSmfEventKeys(std::vector<std::uint64_t>& keys);

class KelSmfImporter {
public:
    // Key (drum << 31) | (bank MSB << 16) | (bank LSB << 8) | program, value the
    // renumbered DLS program 0-126.
    using InstrumentMap = std::map<std::uint32_t, int>;
    // The key of an instrument locale in an InstrumentMap.
    static constexpr std::uint32_t instrumentKey(int bankMsb, int bankLsb, int program, bool drum) {
        return (drum ? 0x80000000u : 0u) | static_cast<std::uint32_t>(bankMsb & 0x7F) << 16 |
               static_cast<std::uint32_t>(bankLsb & 0x7F) << 8 | static_cast<std::uint32_t>(program & 0x7F);
    }

    // A conversion makes at most this many Kel events per byte of the file (plus
    // kEventAllowance); a held note may otherwise turn a small file into millions.
    static constexpr std::size_t kEventsPerFileByte = 64;
    static constexpr std::size_t kEventAllowance = 65536;

    // The Kel file bridges every 255 ticks of silence with a filler event, so a few bytes with
    // one event far out would make millions of them. A song is held to the fillers of the
    // longest song a resource holds (2^31 - 1 ms) at the Kel file's first tick length (10 ms):
    // the length of the song, not the size of its file (text padding makes a file large).
    static constexpr std::uint64_t kMaxFillers = 0x7FFFFFFFull / (255 * 10);
    // Refuses converted tracks that would need more fillers (KelModelError kSongTooSparse).
    static void checkFillers(const kel::model::KelTrackList& tracks);

    static bool isMidiFile(SmfBytes bytes);

    // Fills tracks with four tracks of events and returns the song's length in ms.
    // Errors are runtime errors carrying their message id. smfRead, when given, is called once
    // the bytes of smf are read, before the events are made; they are not read afterwards.
    std::int32_t convert(SmfBytes smf, std::int32_t& beatsPerMeasure, kel::model::KelTrackList& tracks,
                         int major, int minor, std::string& warnings, const InstrumentMap& instrumentMap = {},
                         const std::function<void()>& smfRead = {});

    static std::uint32_t readVarLen(SmfBytes data, std::size_t& pos, std::size_t end);
    static KelSmfHeader readHeader(SmfBytes data, std::size_t& pos);
    static SmfBytes readTrackChunk(SmfBytes data, std::size_t& pos);

    std::string copyrightText;
    std::string titleText;
};

// A song whose Kel events are made from its file's bytes each time the writer walks its tracks,
// as a generated Kel file of the song alone at 0 would hold them (imported, placed, ordered,
// ended, delta times set, long silences bridged), so that neither its messages nor its events are
// held whole. It takes the files whose events come in one plain order, known from a first read:
// a version 3 conversion of a standard MIDI file whose channel messages are on channels 0-3 (the
// first Kel track), each channel's in one MIDI track, at the default tempo with ticks longer than
// a millisecond, with no tempo or cue marker, no SysEx message the import keeps or finds damaged,
// no drum bank, no pitch bend past its range, every note ended within a few messages and within
// 255 ticks, and within the import's bounds of events and fillers. For any other file streamable
// is false (a fault of the file included: the import tells it).
class KelSmfStream : public kel::model::KelTrackSource {
public:
    // Reads smf through once, keeping no events; smf is read again by each walk and must outlive
    // this.
    KelSmfStream(SmfBytes smf, int major);

    bool streamable() const { return m_streamable; }
    // The length of the song's entry (ms): until its last event has played.
    std::uint32_t lengthMs() const { return m_lengthMs; }

    std::size_t trackCount() const override { return kTracks; }
    std::size_t eventCount(std::size_t track) const override { return m_eventCounts.at(track); }
    void forEachEvent(std::size_t track,
                      const std::function<void(kel::model::KelEvent&)>& onEvent) const override;

    static constexpr std::size_t kTracks = 4;

private:
    struct Walk;
    // Walks the first track (its events handed to onEvent when given), placing the others' end
    // markers where the merged tracks take them.
    void walkFirstTrack(Walk& walk, const std::function<void(kel::model::KelEvent&)>* onEvent) const;

    SmfBytes m_smf;
    int m_division = 0;
    // The MIDI track of each of channels 0-3; -1 where a channel has no messages.
    std::array<int, 4> m_trackOf{-1, -1, -1, -1};
    std::vector<SmfBytes> m_tracks;
    bool m_streamable = false;
    std::uint32_t m_lengthMs = 0;
    std::array<std::size_t, kTracks> m_eventCounts{};
    // The delta times of the end markers of tracks 1-3, which the first walk works out.
    std::array<std::uint64_t, kTracks> m_endDeltas{};
};

}  // namespace kel::forge
