#pragma once
// A small sample ROM for tests: single-cycle waveforms that loop whole, with neutral
// regions (no filter, no LFO depth, no pitch or filter envelope, instant attack, full
// sustain) so that pitch, gain and envelopes can be measured exactly.
//
// Pool A, bank 121: program 0 sine (16-bit), 1 square, 2 saw, 3 sine with a square on layer 1,
// 4 sine for keys 48..72 only, 127 empty, every other program sine. Bank 120: every key a saw
// drum that decays to silence. Bank 125: program 0 square. Bank 20: key 60 square. Banks 114
// and 115 (DLS) are empty. Pool B, bank 121: programs as in pool A without layers; bank 120:
// every key a one-shot that ends at its sample end.

#include <array>
#include <cstdint>
#include <vector>

#include "SampleRom.h"

namespace kel::synth {

class TestRom {
public:
    // Every sample is recorded at kRootKey with this root rate: 48000 Hz in pool A, 44100 Hz in
    // pool B, so that a note at the root key steps 48000/44100 (pool A) and 44100/32000 (pool B)
    // samples per output sample.
    static constexpr std::uint32_t kRootRate = 1u << 25;
    static constexpr int kRootKey = 69;
    static constexpr int kSineLength = 256;  // samples per cycle
    static constexpr int kShortLength = 64;  // square and saw
    static constexpr int kOneShotLength = 512;
    static constexpr int kReleaseIndex = 10;  // amplitude release time index of the melodic regions
    static constexpr int kDrumDecayIndex = 40;

    enum Program : std::uint8_t {
        kSine = 0,
        kSquare = 1,
        kSaw = 2,
        kLayered = 3,
        kNarrow = 4,
        kMissing = 127,
    };
    static constexpr int kNarrowLowKey = 48;
    static constexpr int kNarrowHighKey = 72;

    TestRom();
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

    std::array<SampleA, 3> m_samplesA{};  // sine, square, saw
    std::array<RegionA, 5> m_regionsA{};  // sine, square, saw, narrow sine, drum
    std::array<InstrumentA, 5> m_instrumentsA{};
    std::array<BankA, 6> m_banksA{};
    std::array<const BankA*, 6> m_bankListA{};
    RomA m_romA;

    std::array<SampleB, 4> m_samplesB{};  // sine, square, saw, one-shot
    std::array<RegionB, 5> m_regionsB{};  // sine, square, saw, narrow sine, one-shot
    std::array<InstrumentB, 5> m_instrumentsB{};
    std::array<BankB, 2> m_banksB{};
    std::array<const BankB*, 2> m_bankListB{};
    RomB m_romB;
};

}  // namespace kel::synth
