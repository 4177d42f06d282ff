#pragma once
// What each engine version's ROM holds and how it is made: which sound-font presets fill which
// ROM banks of which pool, the pools' clocks and region layout, and the limits that keep the
// ROM small. An engine version of the pool A / pool B design is one more entry in
// kPoolVersions once its tables exist.

#include <cstdint>
#include <span>
#include <string_view>

#include "RegionWriter.h"
#include "SampleConverter.h"

namespace kel::synth::rom {

inline constexpr int kPercussionBank = 128;

// A ROM bank and the sound-font preset(s) behind it: every program of a melodic bank (odd ROM
// bank numbers), or one drum kit (even numbers).
struct BankSource {
    std::uint8_t romBank = 0;
    int fontBank = 0;
    int fontProgram = 0;  // the kit of a drum bank; unused for melodic banks
    bool poolA = false;
    bool poolB = false;
};

struct PoolVersionPlan {
    std::string_view name;  // "44"
    std::uint32_t kind;     // image kind
    PoolClock clockA;       // tables null: the version has no pool A
    const engine::RegionLayoutA* layoutA;
    PoolClock clockB;
    std::span<const BankSource> banks;
    int maxRegions;  // per melodic instrument
    ConversionLimits limits;
    ConversionLimits drumLimits;
};

std::span<const PoolVersionPlan> poolVersions();
const PoolVersionPlan* findPoolVersion(std::string_view name);

// The version 1.1 ROM: a fixed number of samples shared by all programs and drum keys.
struct Slot11 {
    int fontBank;
    int fontProgram;
    int key;  // the key whose zone gives the sample
};

struct Rom11Plan {
    std::span<const Slot11> slots;              // ROM sample i; slot 0 also plays the highest notes
    std::span<const std::uint8_t> programSlot;  // per General MIDI program
    std::span<const std::uint8_t> drumSlot;     // per drum key from the lowest
    ConversionLimits limits;
    ConversionLimits drumLimits;
    double level;  // as PoolClock::level
};

const Rom11Plan& rom11Plan();

}  // namespace kel::synth::rom
