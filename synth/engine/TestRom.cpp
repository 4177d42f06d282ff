/*
 * Builds a complete sample ROM in memory: waveforms are computed, described as samples, wrapped in
 * regions and instruments, and entered in the banks of both pools. Each level points into the one
 * below, all of them members of the same object. The vectors are filled in the initializer list,
 * before the constructor body takes their data pointers, and must not be resized later. Pool A's
 * banks have two entries for each program or key, pool B's have one.
 */
#include "TestRom.h"

#include <cmath>
#include <cstring>

#include "EngineTables.h"

namespace kel::synth {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Interpolation reads up to three samples past the loop end; they repeat the loop's start.
constexpr int kGuardSamples = 3;

template <class T>
std::vector<T> withGuard(std::vector<T> cycle) {
    // The length is taken before the vector grows. It must not be zero, as the modulo would divide
    // by it. A 64-sample cycle comes back with 67 entries, the last three equal to the first
    // three.
    const std::size_t length = cycle.size();
    for (int i = 0; i < kGuardSamples; ++i) cycle.push_back(cycle[static_cast<std::size_t>(i) % length]);
    return cycle;
}

// One full period over length samples. The rounded amplitude must fit T: with 32767 and 256
// samples, entry 64 is 32767 and entry 192 is -32767.
template <class T>
std::vector<T> sine(int length, double amplitude) {
    std::vector<T> cycle(static_cast<std::size_t>(length));
    for (int n = 0; n < length; ++n)
        cycle[static_cast<std::size_t>(n)] =
            static_cast<T>(std::lround(amplitude * std::sin(2.0 * kPi * n / length)));
    return withGuard(std::move(cycle));
}

std::vector<std::int8_t> square(int length) {
    std::vector<std::int8_t> cycle(static_cast<std::size_t>(length));
    for (int n = 0; n < length; ++n) cycle[static_cast<std::size_t>(n)] = n < length / 2 ? 100 : -100;
    return withGuard(std::move(cycle));
}

std::vector<std::int8_t> saw(int length) {
    std::vector<std::int8_t> cycle(static_cast<std::size_t>(length));
    // Adding length / 2 before the division rounds to the nearest step. At length 64 the ramp
    // starts at -128, rises by 4 a sample and ends at 124. A length of 512 or more would bring the
    // last sample to 128, outside an int8.
    for (int n = 0; n < length; ++n)
        cycle[static_cast<std::size_t>(n)] = static_cast<std::int8_t>(-128 + (256 * n + length / 2) / length);
    return withGuard(std::move(cycle));
}

// A decaying sine that does not loop.
std::vector<std::int8_t> oneShot(int length) {
    // The guard samples stay zero: the loop below fills only the first length entries, and there
    // is no loop start to repeat.
    std::vector<std::int8_t> data(static_cast<std::size_t>(length + kGuardSamples), 0);
    // The sine has a period of 32 samples, and its envelope falls from 120 to about 2 at the end
    // (120 * exp(-4)).
    for (int n = 0; n < length; ++n)
        data[static_cast<std::size_t>(n)] = static_cast<std::int8_t>(
            std::lround(120.0 * std::exp(-4.0 * n / length) * std::sin(2.0 * kPi * n / 32.0)));
    return data;
}

template <std::size_t N>
std::array<char, 16> name(const char (&text)[N]) {
    // N counts the terminating zero, so a label has at most 15 characters and its copy stays
    // terminated.
    static_assert(N <= 16);
    std::array<char, 16> out{};
    std::memcpy(out.data(), text, N);
    return out;
}

// Sample positions carry 12 fraction bits: 256 samples become 1048576. From 524288 samples on, the
// result would no longer fit 32 bits.
std::int32_t position(int samples) {
    return samples << 12;
}

SampleA sampleA(const void* data, int length, int format, std::array<char, 16> label) {
    SampleA s;
    s.data = data;
    s.loopStart = s.releaseLoopStart = 0;
    s.loopEnd = s.releaseLoopEnd = position(length);
    s.rootRate = TestRom::kRootRate;
    s.format = static_cast<std::uint8_t>(format);
    s.name = label;
    return s;
}

SampleB sampleB(const std::int8_t* data, int length, bool looped, std::array<char, 16> label) {
    SampleB s;
    s.data = data;
    s.length = length;
    // Without a loop, start and end both lie at the end of the data, which leaves a loop of zero
    // length.
    s.loopStart = looped ? 0 : position(length);
    s.loopEnd = position(length);
    s.rootRate = TestRom::kRootRate;
    s.name = label;
    return s;
}

// Neutral pool A region: full level at once, full sustain, no filter, no modulation depth.
// The modulation wheel routes to LFO 1 pitch so that its updates show in the depths.
RegionA regionA(const SampleA& sample, int highestKey, int decayIndex, int sustainIndex) {
    // The byte offsets come from this layout table. set narrows each value to a signed byte, so
    // arguments must not exceed 127. The region keeps the sample's address, so the sample must
    // outlive it.
    const RegionLayoutA& l = kRegionLayoutA44;
    RegionA r;
    r.sample = &sample;
    auto set = [&](int offset, int value) {
        r.bytes[static_cast<std::size_t>(offset)] = static_cast<std::int8_t>(value);
    };
    set(l.highestKey, highestKey);
    set(l.highKey, highestKey);
    set(l.rootKey, TestRom::kRootKey);
    set(l.keyScaling, 32);
    set(l.lfo1 + kLfoGroupRate, 64);
    set(l.lfo2 + kLfoGroupRate, 64);
    set(l.cutoff, kFilterHighNote);
    set(l.keyTrackCentre, 60);
    set(l.amplitudeTimes + 1, decayIndex);
    set(l.amplitudeTimes + 2, TestRom::kReleaseIndex);
    set(l.amplitudeLevels, 127);
    set(l.amplitudeLevels + 1, 127);
    set(l.amplitudeLevels + 2, sustainIndex);
    set(l.outputGain, 127);
    set(l.routing, 0x10);
    return r;
}

// Pool B's counterpart of regionA. The sustain level is the second amplitude level here, where
// pool A has it third.
RegionB regionB(const SampleB& sample, int highestKey, int decayIndex, int sustainIndex) {
    using namespace regionb;
    RegionB r;
    r.sample = &sample;
    auto set = [&](int offset, int value) {
        r.bytes[static_cast<std::size_t>(offset)] = static_cast<std::int8_t>(value);
    };
    set(kHighestKey, highestKey);
    set(kKeyTrackCentre, 60);
    set(kLfoRate, 64);
    set(kCutoff, kFilterHighNote);
    set(kAmplitudeTimes + 1, decayIndex);
    set(kAmplitudeTimes + 2, TestRom::kReleaseIndex);
    set(kAmplitudeLevels, 127);
    set(kAmplitudeLevels + 1, sustainIndex);
    set(kOutputGain, 127);
    return r;
}

}  // namespace

TestRom::TestRom()
    : m_sine16(sine<std::int16_t>(kSineLength, 32767.0)),
      m_square8(square(kShortLength)),
      m_saw8(saw(kShortLength)),
      m_sine8(sine<std::int8_t>(kSineLength, 127.0)),
      m_oneShot8(oneShot(kOneShotLength)) {
    m_samplesA = {sampleA(m_sine16.data(), kSineLength, kSampleFormat16, name("sine")),
                  sampleA(m_square8.data(), kShortLength, kSampleFormat8, name("square")),
                  sampleA(m_saw8.data(), kShortLength, kSampleFormat8, name("saw"))};
    m_regionsA = {regionA(m_samplesA[0], 127, 0, 127), regionA(m_samplesA[1], 127, 0, 127),
                  regionA(m_samplesA[2], 127, 0, 127), regionA(m_samplesA[0], kNarrowHighKey, 0, 127),
                  regionA(m_samplesA[2], 127, kDrumDecayIndex, 0)};
    for (std::size_t i = 0; i < m_instrumentsA.size(); ++i) m_instrumentsA[i] = {0, 1, &m_regionsA[i]};
    // The region caps the range at key 72 and the instrument raises its lower end to 48; the
    // narrow program needs both.
    m_instrumentsA[3].lowestKey = kNarrowLowKey;
    const InstrumentA* sineA = &m_instrumentsA[0];
    const InstrumentA* squareA = &m_instrumentsA[1];

    BankA& melodic = m_banksA[0];
    melodic.number = 121;
    // Stops at 126 so that program 127 gets no instrument. Even entries are layer 0 and odd ones
    // layer 1: program 3 keeps the sine at entry 6 and gets a square at entry 7 below.
    for (int program = 0; program < 127; ++program)
        melodic.instruments[static_cast<std::size_t>(program * 2)] = sineA;
    melodic.instruments[kSquare * 2] = squareA;
    melodic.instruments[kSaw * 2] = &m_instrumentsA[2];
    melodic.instruments[kLayered * 2 + 1] = squareA;
    melodic.instruments[kNarrow * 2] = &m_instrumentsA[3];
    BankA& drums = m_banksA[1];
    drums.number = 120;
    for (int key = 0; key < 128; ++key)
        drums.instruments[static_cast<std::size_t>(key * 2)] = &m_instrumentsA[4];
    m_banksA[2].number = 125;
    m_banksA[2].instruments[0] = squareA;
    m_banksA[3].number = 20;
    // Indexed by key, as in the drum bank: key 60 is entry 120.
    m_banksA[3].instruments[60 * 2] = squareA;
    m_banksA[4].number = 115;
    m_banksA[5].number = 114;
    for (std::size_t i = 0; i < m_banksA.size(); ++i) m_bankListA[i] = &m_banksA[i];
    m_romA.banks = m_bankListA;

    m_samplesB = {sampleB(m_sine8.data(), kSineLength, true, name("sine")),
                  sampleB(m_square8.data(), kShortLength, true, name("square")),
                  sampleB(m_saw8.data(), kShortLength, true, name("saw")),
                  sampleB(m_oneShot8.data(), kOneShotLength, false, name("one-shot"))};
    m_regionsB = {regionB(m_samplesB[0], 127, 0, 127), regionB(m_samplesB[1], 127, 0, 127),
                  regionB(m_samplesB[2], 127, 0, 127), regionB(m_samplesB[0], kNarrowHighKey, 0, 127),
                  regionB(m_samplesB[3], 127, 0, 127)};
    for (std::size_t i = 0; i < m_instrumentsB.size(); ++i) m_instrumentsB[i] = {0, 1, &m_regionsB[i]};
    m_instrumentsB[3].lowestKey = kNarrowLowKey;

    BankB& melodicB = m_banksB[0];
    melodicB.number = 121;
    // One entry per program, not two, so program 3 stays a plain sine here.
    for (int program = 0; program < 127; ++program)
        melodicB.instruments[static_cast<std::size_t>(program)] = &m_instrumentsB[0];
    melodicB.instruments[kSquare] = &m_instrumentsB[1];
    melodicB.instruments[kSaw] = &m_instrumentsB[2];
    melodicB.instruments[kNarrow] = &m_instrumentsB[3];
    BankB& drumsB = m_banksB[1];
    drumsB.number = 120;
    for (int key = 0; key < 128; ++key)
        drumsB.instruments[static_cast<std::size_t>(key)] = &m_instrumentsB[4];
    for (std::size_t i = 0; i < m_banksB.size(); ++i) m_bankListB[i] = &m_banksB[i];
    m_romB.banks = m_bankListB;
}

}  // namespace kel::synth
