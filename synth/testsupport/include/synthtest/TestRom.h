#pragma once
// A small sample ROM for tests: plain waveforms that loop whole, with neutral regions (no
// filter, no LFO depth, no pitch or filter envelope, instant attack, full sustain) so that
// pitch, gain and envelopes can be measured exactly, and a few programs that each switch on
// what they are named after.
//
// Pool A, bank 121: program 0 sine (16-bit), 1 square, 2 saw, 3 sine with a square on layer 1,
// 4 sine for keys 48..72 only, 5 sine with a slow attack and decay, 6 sine with a tremolo,
// 7 saw with every stage at work (LFOs, pitch and filter envelopes, resonant low-pass),
// 8 a one-shot without a loop, 127 empty, every other program sine. Bank 120: every key a saw
// drum that decays to silence. Bank 125: program 0 square. Bank 20: key 60 square. Banks 114
// and 115 (DLS) are empty. Pool B, bank 121: programs as in pool A without layers; bank 120:
// every key a one-shot that ends at its sample end.
//
// Per engine version: version 4.1's pool A regions use its own layout and it has no DLS banks;
// the single-pool versions play the pool B ROM, which is the same in every version.

#include <array>
#include <cstdint>
#include <vector>

#include "synthengine/EngineVersion.h"
#include "synthengine/SampleRom.h"

namespace kel::synth::test {

using engine::BankA;
using engine::BankB;
using engine::EngineVersion;
using engine::InstrumentA;
using engine::InstrumentB;
using engine::RegionA;
using engine::RegionB;
using engine::RomA;
using engine::RomB;
using engine::SampleA;
using engine::SampleB;

class TestRom {
public:
    // Every sample is recorded at kRootKey with this root rate: 48000 Hz in pool A, 44100 Hz in
    // pool B, so that a note at the root key steps 48000/44100 (pool A) and 44100/32000 (pool B)
    // samples per output sample. The sines sound 440 Hz there: 11 cycles in 1200 samples at
    // 48000 Hz, 22 cycles in 2205 samples at 44100 Hz.
    static constexpr std::uint32_t kRootRate = 1u << 25;
    static constexpr int kRootKey = 69;
    static constexpr double kRootFrequency = 440.0;
    static constexpr int kSineLengthA = 1200;
    static constexpr int kSineCyclesA = 11;
    static constexpr int kSineLengthB = 2205;
    static constexpr int kSineCyclesB = 22;
    static constexpr int kShortLength = 64;  // square and saw
    static constexpr int kOneShotLength = 512;
    static constexpr int kReleaseIndex = 10;  // amplitude release time index of the melodic regions
    static constexpr int kDrumDecayIndex = 40;
    // The envelope program: attack to full level, decay to the sustain level.
    static constexpr int kAttackIndex = 30;
    static constexpr int kDecayIndex = 50;
    static constexpr int kSustainLevel = 80;
    // The tremolo program: LFO 1 (pool A) or the LFO (pool B), a triangle on the amplitude.
    static constexpr int kTremoloRateIndex = 40;
    static constexpr int kTremoloDepthIndex = 60;

    enum Program : std::uint8_t {
        kSine = 0,
        kSquare = 1,
        kSaw = 2,
        kLayered = 3,
        kNarrow = 4,
        kEnvelope = 5,
        kTremolo = 6,
        kFull = 7,
        kOneShot = 8,
        kMissing = 127,
    };
    static constexpr int kNarrowLowKey = 48;
    static constexpr int kNarrowHighKey = 72;

    explicit TestRom(EngineVersion version = EngineVersion::V44);
    TestRom(const TestRom&) = delete;
    TestRom& operator=(const TestRom&) = delete;

    const RomA& poolA() const { return m_romA; }
    const RomB& poolB() const { return m_romB; }

    const SampleA& sineA() const { return m_samplesA[0]; }
    const SampleB& sineB() const { return m_samplesB[0]; }

private:
    std::vector<std::int16_t> m_sine16;
    std::vector<std::int8_t> m_square8;
    std::vector<std::int8_t> m_saw8;
    std::vector<std::int8_t> m_sine8;
    std::vector<std::int8_t> m_oneShot8;

    std::array<SampleA, 4> m_samplesA{};  // sine, square, saw, one-shot
    std::array<RegionA, 9>
        m_regionsA{};  // sine, square, saw, narrow sine, drum, envelope, tremolo, full, one-shot
    std::array<InstrumentA, 9> m_instrumentsA{};
    std::array<BankA, 6> m_banksA{};
    std::array<const BankA*, 6> m_bankListA{};
    RomA m_romA;

    std::array<SampleB, 4> m_samplesB{};  // sine, square, saw, one-shot
    std::array<RegionB, 8> m_regionsB{};  // sine, square, saw, narrow sine, one-shot, envelope, tremolo, full
    std::array<InstrumentB, 8> m_instrumentsB{};
    std::array<BankB, 2> m_banksB{};
    std::array<const BankB*, 2> m_bankListB{};
    RomB m_romB;
};

}  // namespace kel::synth::test
