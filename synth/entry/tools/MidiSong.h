#pragma once
// A standard MIDI file (format 0 or 1) as one list of channel messages in time order, with
// the times in seconds after the tempo changes of the file. System exclusive and meta events
// other than the tempo are passed over.

#include <cstdint>
#include <span>
#include <vector>

namespace kel::synth::tools {

struct SongMessage {
    double seconds = 0;
    std::uint8_t status = 0;  // channel message status byte with its channel
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;  // 0 for program change and channel pressure
};

class MidiSong {
public:
    // Throws std::runtime_error with the reason when the bytes are not a standard MIDI file
    // this reader can time (SMPTE divisions) or when they end inside a chunk or an event.
    static MidiSong parse(std::span<const std::uint8_t> bytes);

    const std::vector<SongMessage>& messages() const { return m_messages; }
    // The time of the last event of any track (the end of track included).
    double endSeconds() const { return m_end; }

private:
    std::vector<SongMessage> m_messages;
    double m_end = 0;
};

}  // namespace kel::synth::tools
