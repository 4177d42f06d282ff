/*
 * Generates short waveforms by formula and wires them into two in-memory ROMs, pool A and pool B,
 * for the engine to play. The constructor builds each pool from the bottom up: sample data, sample
 * descriptors, regions, instruments, banks, a list of bank pointers and finally the ROM. Each of
 * these levels refers to the one below by address, and all of it lives in members of the same
 * object, so a ROM is usable only as long as its TestRom. The region helpers start from a neutral
 * region and then overwrite the few bytes that make a program special.
 */
#include "synthtest/TestRom.h"

#include <cmath>
#include <cstring>

#include "synthengine/EngineTables.h"

namespace kel::synth::test {
using namespace kel::synth::engine;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Interpolation reads past the loop end; the guard samples repeat the loop's start.
template <class T>
std::vector<T> withGuard(std::vector<T> cycle) {
    // Taken before the loop because the vector grows inside it. The cycle must not be empty, as
    // the length is a divisor below.
    const std::size_t length = cycle.size();
    // The modulo keeps the guard right even when the cycle is shorter than the guard: the copy
    // then wraps round again.
    for (int i = 0; i < kGuardSamples; ++i) cycle.push_back(cycle[static_cast<std::size_t>(i) % length]);
    return cycle;
}

// The loop joins without a step because it holds a whole number of cycles: sample `length` would
// equal sample 0. The rounded amplitude must fit T, hence 32767 for 16-bit and 127 for 8-bit
// callers.
template <class T>
std::vector<T> sine(int length, int cycles, double amplitude) {
    std::vector<T> loop(static_cast<std::size_t>(length));
    for (int n = 0; n < length; ++n)
        loop[static_cast<std::size_t>(n)] =
            static_cast<T>(std::lround(amplitude * std::sin(2.0 * kPi * cycles * n / length)));
    return withGuard(std::move(loop));
}

// Half the cycle at 100, then half at -100; with 64 samples that is 32 of each, so the wave has no
// DC offset. An odd length would give the low half one sample more.
std::vector<std::int8_t> square(int length) {
    std::vector<std::int8_t> cycle(static_cast<std::size_t>(length));
    for (int n = 0; n < length; ++n) cycle[static_cast<std::size_t>(n)] = n < length / 2 ? 100 : -100;
    return withGuard(std::move(cycle));
}

// A rising ramp, with length / 2 added so that the division rounds to nearest. For 64 samples it
// goes up by 4 a sample, from -128 at n = 0 to 124 at n = 63. The length must stay below 512: at
// 512 the last sample would come to 128, which does not fit 8 bits.
std::vector<std::int8_t> saw(int length) {
    std::vector<std::int8_t> cycle(static_cast<std::size_t>(length));
    for (int n = 0; n < length; ++n)
        cycle[static_cast<std::size_t>(n)] = static_cast<std::int8_t>(-128 + (256 * n + length / 2) / length);
    return withGuard(std::move(cycle));
}

// A decaying sine that does not loop; silence after its end.
std::vector<std::int8_t> oneShot(int length) {
    // The guard samples stay zero instead of repeating the start, so interpolation across the end
    // runs into silence.
    std::vector<std::int8_t> data(static_cast<std::size_t>(length + kGuardSamples), 0);
    // One cycle takes 32 samples, so 512 samples hold 16 cycles, while the envelope falls from 120
    // to about 2 (120 * e^-4).
    for (int n = 0; n < length; ++n)
        data[static_cast<std::size_t>(n)] = static_cast<std::int8_t>(
            std::lround(120.0 * std::exp(-4.0 * n / length) * std::sin(2.0 * kPi * n / 32.0)));
    return data;
}

// N counts the terminating zero, so a label has at most 15 characters; the bytes after it stay
// zero.
template <std::size_t N>
std::array<char, 16> name(const char (&text)[N]) {
    static_assert(N <= 16);
    std::array<char, 16> out{};
    std::memcpy(out.data(), text, N);
    return out;
}

// Sample positions are fixed point with 12 fraction bits: 1200 samples become 4915200. Lengths
// must stay below 524288 (2^19) to fit 32 bits.
std::int32_t position(int samples) {
    return samples << 12;
}

// The descriptor keeps the bare data pointer, so the buffer must outlive it and must not be
// reallocated. `format` has to match the element type behind `data`, as the void pointer no longer
// tells 8 from 16 bits. Without a loop, start and end both lie at the sample's end, which leaves a
// loop of no length; the release loop is the same as the main one.
SampleA sampleA(const void* data, int length, int format, bool looped, std::array<char, 16> label) {
    SampleA s;
    s.data = data;
    s.length = length;
    s.loopStart = s.releaseLoopStart = looped ? 0 : position(length);
    s.loopEnd = s.releaseLoopEnd = position(length);
    s.rootRate = TestRom::kRootRate;
    s.format = static_cast<std::uint8_t>(format);
    s.name = label;
    return s;
}

// The pool B counterpart takes 8-bit data only, so it needs no format, and it has no separate
// release loop.
SampleB sampleB(const std::int8_t* data, int length, bool looped, std::array<char, 16> label) {
    SampleB s;
    s.data = data;
    s.length = length;
    s.loopStart = looped ? 0 : position(length);
    s.loopEnd = position(length);
    s.rootRate = TestRom::kRootRate;
    s.name = label;
    return s;
}

// The returned function holds a reference to the region and must not be used after it is gone.
// Values are stored as signed bytes, so they must lie within -128..127.
template <class Region>
auto setter(Region& r) {
    return [&r](int offset, int value) {
        r.bytes[static_cast<std::size_t>(offset)] = static_cast<std::int8_t>(value);
    };
}

// Neutral pool A region: full level at once, full sustain, no filter, no modulation depth.
// The modulation wheel routes to LFO 1 pitch so that its updates show in the depths.
RegionA regionA(const RegionLayoutA& l, const SampleA& sample, int highestKey, int decayIndex,
                int sustainIndex) {
    // The offsets come from the layout, so the same code fills the regions of either pool A
    // layout. The first two amplitude levels are both 127, which makes the attack start at full
    // level; the third is the sustain level. The region stores the address of `sample`, so callers
    // must pass one that stays in place.
    RegionA r;
    r.sample = &sample;
    auto set = setter(r);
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

RegionA envelopeRegionA(const RegionLayoutA& l, const SampleA& sample) {
    // Starting from level 0 gives the attack something to climb: the amplitude goes from 0 to the
    // 127 that regionA left in the second level, then decays to 80.
    RegionA r = regionA(l, sample, 127, TestRom::kDecayIndex, TestRom::kSustainLevel);
    auto set = setter(r);
    set(l.amplitudeTimes, TestRom::kAttackIndex);
    set(l.amplitudeLevels, 0);
    return r;
}

RegionA tremoloRegionA(const RegionLayoutA& l, const SampleA& sample) {
    // With no decay and full sustain beneath it, the LFO is the only thing that moves the level.
    // Its rate replaces the neutral 64.
    RegionA r = regionA(l, sample, 127, 0, 127);
    auto set = setter(r);
    set(l.lfo1 + kLfoGroupRate, TestRom::kTremoloRateIndex);
    set(l.lfo1 + kLfoGroupAmplitudeDepth, TestRom::kTremoloDepthIndex);
    return r;
}

// Every stage at work: a tremolo on LFO 1, pitch and filter envelopes, a resonant two-stage
// low-pass with key tracking; the modulation wheel adds vibrato on LFO 1 and a
// sample-and-hold LFO 2 on the filter.
RegionA fullRegionA(const RegionLayoutA& l, const SampleA& sample) {
    RegionA r = regionA(l, sample, 127, 60, 100);
    auto set = setter(r);
    // Six consecutive bytes for each LFO group, written from the start of the group.
    const int lfo1[] = {0, 80, 0, 0, 10, 20};
    const int lfo2[] = {4, 90, 0, 0, 0, 0};
    for (int i = 0; i < 6; ++i) {
        set(l.lfo1 + i, lfo1[i]);
        set(l.lfo2 + i, lfo2[i]);
    }
    set(l.filterMode, 1);
    set(l.cutoff, 76);
    set(l.resonance, 10);
    set(l.keyTrackAmount, 16);
    // Three times join four levels: the filter envelope starts at 64, reaches 32 after the first
    // time, 16 after the second, and heads for 0 over the third. The level loop therefore runs
    // once more than the time loop.
    const int pitchTimes[] = {10, 30, 20};
    const int pitchLevels[] = {8, 0, 0, -8};
    const int filterTimes[] = {20, 50, 40};
    const int filterLevels[] = {64, 32, 16, 0};
    for (int i = 0; i < 3; ++i) {
        set(l.pitchTimes + i, pitchTimes[i]);
        set(l.filterTimes + i, filterTimes[i]);
    }
    for (int i = 0; i < 4; ++i) {
        set(l.pitchLevels + i, pitchLevels[i]);
        set(l.filterLevels + i, filterLevels[i]);
    }
    set(l.pitchDepth, 32);
    set(l.filterDepth, 32);
    set(l.amplitudeTimes, 20);
    set(l.amplitudeLevels, 0);
    set(l.routing, 0x12);  // wheel to LFO 1 pitch and LFO 2 filter
    return r;
}

// Here the sustain level directly follows the start level, while in pool A a peak level lies
// between them. The offsets are constants, so no layout is passed in.
RegionB regionB(const SampleB& sample, int highestKey, int decayIndex, int sustainIndex) {
    using namespace regionb;
    RegionB r;
    r.sample = &sample;
    auto set = setter(r);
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

RegionB envelopeRegionB(const SampleB& sample) {
    using namespace regionb;
    // Only the start level and attack time need changing; regionB has already written the decay
    // and the sustain level of 80.
    RegionB r = regionB(sample, 127, TestRom::kDecayIndex, TestRom::kSustainLevel);
    auto set = setter(r);
    set(kAmplitudeTimes, TestRom::kAttackIndex);
    set(kAmplitudeLevels, 0);
    return r;
}

RegionB tremoloRegionB(const SampleB& sample) {
    using namespace regionb;
    RegionB r = regionB(sample, 127, 0, 127);
    auto set = setter(r);
    set(kLfoRate, TestRom::kTremoloRateIndex);
    set(kLfoAmplitudeDepth, TestRom::kTremoloDepthIndex);
    return r;
}

RegionB fullRegionB(const SampleB& sample) {
    using namespace regionb;
    RegionB r = regionB(sample, 127, 60, 100);
    auto set = setter(r);
    set(kLfoRate, 60);
    set(kLfoAmplitudeDepth, 10);
    set(kLfoDelay, 10);
    // Seven consecutive bytes: three times, three levels and the depth. The pitch envelope has
    // times 10, 30, 20, levels 8, 0, -8 and depth 4, so the order here must follow the region's
    // byte order.
    const int pitch[] = {10, 30, 20, 8, 0, -8, 4};  // times, levels, depth
    const int filter[] = {20, 50, 40, 64, 32, 0, 16};
    for (int i = 0; i < 7; ++i) {
        set(kPitchTimes + i, pitch[i]);
        set(kFilterTimes + i, filter[i]);
    }
    set(kCutoff, 76);
    set(kResonance, 10);
    set(kAmplitudeTimes, 20);
    set(kAmplitudeLevels, 0);
    // Low-pass with gentle key tracking; the wheel adds to the LFO's pitch (always), amplitude
    // and filter depths.
    set(kFlags, 0x01 | 0x04 | 0x10 | 0x20);
    return r;
}

}  // namespace

// The waveform vectors are not resized after this point, since the descriptors keep pointers into
// their storage.
TestRom::TestRom(EngineVersion version)
    : m_sine16(sine<std::int16_t>(kSineLengthA, kSineCyclesA, 32767.0)),
      m_square8(square(kShortLength)),
      m_saw8(saw(kShortLength)),
      m_sine8(sine<std::int8_t>(kSineLengthB, kSineCyclesB, 127.0)),
      m_oneShot8(oneShot(kOneShotLength)) {
    m_samplesA = {sampleA(m_sine16.data(), kSineLengthA, kSampleFormat16, true, name("sine")),
                  sampleA(m_square8.data(), kShortLength, kSampleFormat8, true, name("square")),
                  sampleA(m_saw8.data(), kShortLength, kSampleFormat8, true, name("saw")),
                  sampleA(m_oneShot8.data(), kOneShotLength, kSampleFormat8, false, name("one-shot"))};
    // Only V44 gets the two DLS banks; the layout is chosen separately, so each version but V41
    // uses the 4.4 one.
    const bool dls = version == EngineVersion::V44;
    const RegionLayoutA& l = version == EngineVersion::V41 ? kRegionLayoutA41 : kRegionLayoutA44;
    // The order matters, as the instruments below are picked by these indexes. Entry 4 is the
    // drum: a saw that decays to sustain level 0.
    m_regionsA = {regionA(l, m_samplesA[0], 127, 0, 127),
                  regionA(l, m_samplesA[1], 127, 0, 127),
                  regionA(l, m_samplesA[2], 127, 0, 127),
                  regionA(l, m_samplesA[0], kNarrowHighKey, 0, 127),
                  regionA(l, m_samplesA[2], 127, kDrumDecayIndex, 0),
                  envelopeRegionA(l, m_samplesA[0]),
                  tremoloRegionA(l, m_samplesA[0]),
                  fullRegionA(l, m_samplesA[2]),
                  regionA(l, m_samplesA[3], 127, 0, 127)};
    for (std::size_t i = 0; i < m_instrumentsA.size(); ++i) m_instrumentsA[i] = {0, 1, &m_regionsA[i]};
    // The narrow key range is split between two places: the instrument holds the low limit, 48,
    // and the region the high one, 72.
    m_instrumentsA[3].lowestKey = kNarrowLowKey;
    const InstrumentA* sineA = &m_instrumentsA[0];
    const InstrumentA* squareA = &m_instrumentsA[1];

    BankA& melodic = m_banksA[0];
    melodic.number = 121;
    // Stops at 126 so that program 127 gets no instrument, which is what kMissing relies on. Each
    // program has two slots, one per layer, and layer 0 is at program * 2.
    for (int program = 0; program < 127; ++program)
        melodic.instruments[static_cast<std::size_t>(program * 2)] = sineA;
    melodic.instruments[kSquare * 2] = squareA;
    melodic.instruments[kSaw * 2] = &m_instrumentsA[2];
    // Slot 7 is layer 1 of program 3; layer 0 in slot 6 keeps the sine from the loop, so both
    // sound together.
    melodic.instruments[kLayered * 2 + 1] = squareA;
    melodic.instruments[kNarrow * 2] = &m_instrumentsA[3];
    melodic.instruments[kEnvelope * 2] = &m_instrumentsA[5];
    melodic.instruments[kTremolo * 2] = &m_instrumentsA[6];
    melodic.instruments[kFull * 2] = &m_instrumentsA[7];
    melodic.instruments[kOneShot * 2] = &m_instrumentsA[8];
    BankA& drums = m_banksA[1];
    drums.number = 120;
    for (int key = 0; key < 128; ++key)
        drums.instruments[static_cast<std::size_t>(key * 2)] = &m_instrumentsA[4];
    m_banksA[2].number = 125;
    m_banksA[2].instruments[0] = squareA;
    m_banksA[3].number = 20;
    // Slots go by key here, as in the drum bank, so key 60 is at slot 120.
    m_banksA[3].instruments[60 * 2] = squareA;
    m_banksA[4].number = 115;
    m_banksA[5].number = 114;
    // The two DLS banks come last in the array so that they can be cut off by count: six banks for
    // V44, four otherwise.
    const std::size_t banksA = dls ? m_banksA.size() : m_banksA.size() - 2;
    for (std::size_t i = 0; i < banksA; ++i) m_bankListA[i] = &m_banksA[i];
    m_romA.banks = std::span(m_bankListA).first(banksA);
    // `l` is a reference to one of the two layout constants, so this address stays valid after the
    // constructor returns.
    m_romA.layout = &l;
    m_romA.guardSamples = kGuardSamples;

    m_samplesB = {sampleB(m_sine8.data(), kSineLengthB, true, name("sine")),
                  sampleB(m_square8.data(), kShortLength, true, name("square")),
                  sampleB(m_saw8.data(), kShortLength, true, name("saw")),
                  sampleB(m_oneShot8.data(), kOneShotLength, false, name("one-shot"))};
    // The order differs from pool A: entry 4 is the one-shot, and there is no separate drum
    // region.
    m_regionsB = {regionB(m_samplesB[0], 127, 0, 127), regionB(m_samplesB[1], 127, 0, 127),
                  regionB(m_samplesB[2], 127, 0, 127), regionB(m_samplesB[0], kNarrowHighKey, 0, 127),
                  regionB(m_samplesB[3], 127, 0, 127), envelopeRegionB(m_samplesB[0]),
                  tremoloRegionB(m_samplesB[0]),       fullRegionB(m_samplesB[2])};
    for (std::size_t i = 0; i < m_instrumentsB.size(); ++i) m_instrumentsB[i] = {0, 1, &m_regionsB[i]};
    m_instrumentsB[3].lowestKey = kNarrowLowKey;

    BankB& melodicB = m_banksB[0];
    melodicB.number = 121;
    // One slot per program, as this pool has no layers. Program 3 thus stays a plain sine, and 127
    // is again left out.
    for (int program = 0; program < 127; ++program)
        melodicB.instruments[static_cast<std::size_t>(program)] = &m_instrumentsB[0];
    melodicB.instruments[kSquare] = &m_instrumentsB[1];
    melodicB.instruments[kSaw] = &m_instrumentsB[2];
    melodicB.instruments[kNarrow] = &m_instrumentsB[3];
    melodicB.instruments[kEnvelope] = &m_instrumentsB[5];
    melodicB.instruments[kTremolo] = &m_instrumentsB[6];
    melodicB.instruments[kFull] = &m_instrumentsB[7];
    melodicB.instruments[kOneShot] = &m_instrumentsB[4];
    BankB& drumsB = m_banksB[1];
    drumsB.number = 120;
    // Drum keys share the instrument of the one-shot program, so a hit ends with its sample and
    // not through an envelope decay.
    for (int key = 0; key < 128; ++key)
        drumsB.instruments[static_cast<std::size_t>(key)] = &m_instrumentsB[4];
    for (std::size_t i = 0; i < m_banksB.size(); ++i) m_bankListB[i] = &m_banksB[i];
    // The ROM refers to the member list, whose entries were filled just above.
    m_romB.banks = m_bankListB;
    m_romB.guardSamples = kGuardSamples;
}

}  // namespace kel::synth::test
