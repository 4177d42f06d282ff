#pragma once
// A minute of dense content for the test ROM: every voice of both pools sounding, notes
// arriving faster than voices free up (so voices are stolen all the time), and controllers
// moving throughout. The same events go to the engine and, as a standard MIDI file, to a peer.

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "synthengine/SynthInstance.h"
#include "synthengine/SynthesizeBlock.h"

namespace kel::synth::bench {

struct SongEvent {
    std::uint32_t frame;  // at 44100 Hz
    std::uint8_t status;  // MIDI status byte with the channel
    std::uint8_t data1;
    std::uint8_t data2;
};

inline constexpr double kSongSeconds = 60.0;

// Sorted by frame. Channels 0-5 and 9 play on pool A, the others on pool B.
std::vector<SongEvent> denseSong();

// The song as midicsv text (format 0, 960 ticks a second) for csvmidi. Bank selects are left
// out: the peer plays General MIDI programs.
std::string songAsMidiCsv(const std::vector<SongEvent>& song);

// Sends one event to the engine.
void sendEvent(engine::SynthInstance& instance, const SongEvent& event);

// Renders the song through synthesizeBlock, events applied at the block that holds them.
// Calls sink(block) for every block of 880 samples.
template <class Sink>
void playSong(engine::SynthInstance& instance, const std::vector<SongEvent>& song, Sink&& sink) {
    const auto totalFrames = static_cast<std::uint32_t>(std::ceil(kSongSeconds * 44100.0));
    std::array<std::int32_t, engine::kBlockSamples> block{};
    std::size_t next = 0;
    for (std::uint32_t start = 0; start < totalFrames; start += engine::kBlockFrames) {
        const auto end = static_cast<std::uint32_t>(start + engine::kBlockFrames);
        while (next < song.size() && song[next].frame < end) sendEvent(instance, song[next++]);
        engine::synthesizeBlock(instance, block);
        sink(block);
    }
}

}  // namespace kel::synth::bench
