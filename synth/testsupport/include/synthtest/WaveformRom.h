#pragma once
// A generated sound set for the version 1.1 engine: looped single-cycle waveforms and noise
// with plain instruments, so that pitch and level can be measured exactly.
//
// Samples: 0 is a 16-sample sine (the engine plays it for the highest notes); 1..35 are sine,
// square, saw, triangle and 25% pulse cycles of 32..2048 samples; 36 and 37 are noise loops.
// Every cycle has a peak of kAmplitude and a rate word that puts MIDI key k at
// 440 * 2^((k - 69) / 12) Hz at 22050 Hz output.
//
// Melodic programs 0..127 (banks other than 124 and 125) play the shape of program % 5 on its
// 64-sample cycle: no filter, instant attack, full sustain, release index kReleaseIndex, full
// gain. Banks 124 and 125 play a 256-sample saw through filter mode program % 4 with filter and
// amplitude envelopes. Drum keys play noise (even keys) or a sine (odd keys) that decays to
// silence.

#include <array>
#include <cstdint>
#include <vector>

#include "synthengine11/Rom.h"

namespace kel::synth::test {

class WaveformRom {
public:
    enum class Shape { Sine, Square, Saw, Triangle, Pulse };
    static constexpr int kShapes = 5;
    static constexpr std::array<int, 7> kCycleLengths = {32, 64, 128, 256, 512, 1024, 2048};
    static constexpr int kAmplitude = 100;
    static constexpr int kHighSample = 0;
    static constexpr int kHighSampleLength = 16;
    static constexpr int kNoiseSample = 36;
    static constexpr int kLongNoiseSample = 37;
    static constexpr int kReleaseIndex = 48;
    static constexpr int kDrumDecayIndex = 72;

    static constexpr int sampleIndex(Shape shape, int lengthIndex) {
        return 1 + static_cast<int>(shape) * static_cast<int>(kCycleLengths.size()) + lengthIndex;
    }
    // The rate word of a looped cycle of `length` samples.
    static std::uint32_t cycleRate(int length);

    WaveformRom();
    WaveformRom(const WaveformRom&) = delete;
    WaveformRom& operator=(const WaveformRom&) = delete;

    const engine11::Rom& rom() const { return m_rom; }

private:
    std::vector<std::vector<std::int8_t>> m_data;
    std::array<engine11::SampleDescriptor, engine11::kRomSamples> m_samples{};
    std::array<engine11::Instrument, engine11::kMelodicInstruments> m_melodic{};
    std::array<engine11::Instrument, engine11::kDrumInstruments> m_drums{};
    engine11::Rom m_rom;
};

}  // namespace kel::synth::test
