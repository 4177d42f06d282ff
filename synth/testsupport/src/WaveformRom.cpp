/*
 * Builds a sample ROM in memory from formulas and fixed seeds. The constructor generates the waves
 * first and keeps them in m_data, while m_samples points into their buffers. Instruments name a
 * wave by its index, so the order in which samples are added is part of the data. The melodic and
 * drum tables are filled next, and m_rom is set from all three tables.
 */
#include "synthtest/WaveformRom.h"

#include <cmath>
#include <numbers>

#include "synthengine11/Engine.h"

namespace kel::synth::test {

namespace {

// phase starts at 0 and stops short of 1, so a looped wave does not play its first point twice: a
// saw of length 4 gives -a, -a/2, 0, a/2.
std::vector<std::int8_t> cycle(WaveformRom::Shape shape, int length) {
    using Shape = WaveformRom::Shape;
    constexpr double a = WaveformRom::kAmplitude;
    std::vector<std::int8_t> data(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        const double phase = static_cast<double>(i) / length;
        double value = 0;
        switch (shape) {
            case Shape::Sine:
                value = a * std::sin(2.0 * std::numbers::pi * phase);
                break;
            case Shape::Square:
                value = phase < 0.5 ? a : -a;
                break;
            case Shape::Saw:
                value = -a + 2.0 * a * phase;
                break;
            case Shape::Triangle:
                value = phase < 0.5 ? -a + 4.0 * a * phase : 3.0 * a - 4.0 * a * phase;
                break;
            case Shape::Pulse:
                value = phase < 0.25 ? a : -a;
                break;
        }
        data[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(std::lround(value));
    }
    return data;
}

// A fixed linear congruential sequence, so the noise is the same in every build.
std::vector<std::int8_t> noise(int length, std::uint32_t seed) {
    std::vector<std::int8_t> data(static_cast<std::size_t>(length));
    for (auto& value : data) {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a sequence repeat after a short period, so the top byte is used: 0
        // maps to -kAmplitude and 255 to +kAmplitude.
        value = static_cast<std::int8_t>(static_cast<int>(seed >> 24) * 2 * WaveformRom::kAmplitude / 255 -
                                         WaveformRom::kAmplitude);
    }
    return data;
}

engine11::Instrument plainInstrument(int sample) {
    using namespace engine11::instrument;
    engine11::Instrument instrument;
    auto& b = instrument.bytes;
    b[kSample] = static_cast<std::uint8_t>(sample);
    b[kCutoffNote] = 127;
    b[kAmplitudeSustain] = 127;
    b[kAmplitudeRelease] = WaveformRom::kReleaseIndex;
    b[kGain] = 127;
    return instrument;
}

engine11::Instrument filteredInstrument(int mode) {
    using namespace engine11::instrument;
    engine11::Instrument instrument = plainInstrument(WaveformRom::sampleIndex(WaveformRom::Shape::Saw, 3));
    auto& b = instrument.bytes;
    b[kFilterMode] = static_cast<std::uint8_t>(mode << 4);
    b[kCutoffNote] = 72;
    b[kResonance] = 64;
    b[kFilterAttack] = 40;
    b[kFilterDecay] = 64;
    b[kFilterRelease] = 56;
    b[kFilterStart] = 0;
    b[kFilterSustain] = 32;
    b[kFilterReleaseLevel] = 0;
    b[kFilterDepth] = 32;
    b[kAmplitudeAttack] = 24;
    b[kAmplitudeDecay] = 72;
    b[kAmplitudeSustain] = 96;
    b[kAmplitudeRelease] = 56;
    return instrument;
}

engine11::Instrument drumInstrument(int key) {
    using namespace engine11::instrument;
    const bool noisy = key % 2 == 0;
    engine11::Instrument instrument = plainInstrument(
        noisy ? WaveformRom::kNoiseSample : WaveformRom::sampleIndex(WaveformRom::Shape::Sine, 1));
    auto& b = instrument.bytes;
    b[kAmplitudeDecay] = WaveformRom::kDrumDecayIndex;
    b[kAmplitudeSustain] = 0;
    return instrument;
}

}  // namespace

// The rate is 65536 * 2^(k/12), where k is the key at which the wave advances one sample per
// output sample. Key 69 has to run through length samples 440 times a second, so twice the length
// halves the rate. The noise rate is on the same scale: for key 60, 65536 * 2^5 is 1u << 21.
std::uint32_t WaveformRom::cycleRate(int length) {
    const double rate = 65536.0 * engine11::kSampleRate * std::exp2(69.0 / 12.0) / (440.0 * length);
    return static_cast<std::uint32_t>(std::lround(rate));
}

WaveformRom::WaveformRom() {
    m_data.reserve(engine11::kRomSamples);
    const auto add = [this](std::vector<std::int8_t> data, std::uint32_t rate) {
        const auto index = m_data.size();
        m_data.push_back(std::move(data));
        const std::vector<std::int8_t>& stored = m_data.back();
        const auto size = static_cast<std::uint32_t>(stored.size());
        // size << 12 counts in 1/4096 of a sample: 1024 samples become 4194304. From 524288
        // samples on it would not fit in 32 signed bits.
        m_samples[index] = {stored.data(), size, 0, static_cast<std::int32_t>(size << 12), rate};
    };
    // This sine is index 0. Shape s with cycle length n, both counted from 0, gets 1 + s * (number
    // of lengths) + n, and the noise follows. sampleIndex() and kNoiseSample must agree with this
    // order.
    add(cycle(Shape::Sine, kHighSampleLength), cycleRate(kHighSampleLength));
    for (int shape = 0; shape < kShapes; ++shape) {
        for (const int length : kCycleLengths) {
            add(cycle(static_cast<Shape>(shape), length), cycleRate(length));
        }
    }
    // Noise plays one sample per output sample at key 60.
    add(noise(1024, 1), 1u << 21);
    add(noise(4096, 2), 1u << 21);

    for (int program = 0; program < 128; ++program) {
        m_melodic[program] = plainInstrument(sampleIndex(static_cast<Shape>(program % kShapes), 1));
        m_melodic[128 + program] = filteredInstrument(program % 4);
    }
    for (int key = engine11::kLowestDrumKey; key <= engine11::kHighestDrumKey; ++key) {
        m_drums[key - engine11::kLowestDrumKey] = drumInstrument(key);
    }
    m_rom = {m_samples, m_melodic, m_drums};
}

}  // namespace kel::synth::test
