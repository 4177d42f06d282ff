#pragma once
// Standard MIDI files (format 0 or 1, metrical division) into the four tracks of
// Kel MIDI events that a MIDI resource holds.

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

}  // namespace kel::forge
