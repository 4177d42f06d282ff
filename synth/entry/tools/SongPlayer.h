#pragma once
// Plays a MIDI song through an engine object the way Kel content reaches it: velocities,
// volumes, pans and 7-bit values at half scale, every channel on the host's melodic bank and
// the rhythm channel (channel 10) on its drum bank, pitch bends with their 14 bits and the
// bend range that the song sets (registered parameter 0). The song's own bank selects are
// General MIDI ones and are not passed on; controllers that the engine object has no operation
// for (expression, sustain, modulation) are dropped.

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "MidiSong.h"
#include "synthentry/SynthEngineObject.h"

namespace kel::synth::tools {

struct KelBanks {
    std::uint8_t melodic = 2;  // melodic bank of the engine's default pool
    std::uint8_t drums = 63;   // drum kit
};

class SongPlayer {
public:
    SongPlayer(entry::SynthEngineObject& engine, KelBanks banks) : m_engine(engine), m_banks(banks) {}

    // Resets the engine, selects the banks and renders the song and `tailSeconds` after its
    // end, block by block (the engine's frames per call), each message applied before the
    // block that holds its time. `sink` receives the interleaved stereo output of each block.
    void play(const MidiSong& song, double tailSeconds,
              const std::function<void(std::span<const std::int32_t>)>& sink);

private:
    void send(const SongMessage& m);

    struct Parameter {
        std::uint8_t msb = 127;
        std::uint8_t lsb = 127;
    };

    entry::SynthEngineObject& m_engine;
    KelBanks m_banks;
    std::array<Parameter, 16> m_parameters{};
};

}  // namespace kel::synth::tools
