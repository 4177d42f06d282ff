#pragma once
// Writes an articulation into an engine's region or instrument bytes, choosing every time,
// level, depth and rate index from that engine's own tables.

#include <array>
#include <cstdint>

#include "Articulation.h"
#include "TimeScale.h"
#include "synthengine/EngineTables.h"
#include "synthengine/SampleRom.h"
#include "synthengine11/Rom.h"

namespace kel::synth::rom {

// One voice pool of the pool A / pool B design: its tables and clocks.
struct PoolClock {
    const engine::PoolTables* tables = nullptr;
    double frameRate = 44100;
    double framesPerTick = 110;
    // The rate at which a root rate of 2^19 steps one sample per output sample, 129 semitones
    // above the sample's natural key: the output rate times the exponent table's ratio.
    double rootRateReference = 24000;
    // The highest cutoff note that the filter envelope may open the filter to, and the LFO
    // modulate it below.
    int modulatedFilterTopNote = engine::kFilterHighNote + 64;
    // The share of the sound font's level that a voice of this pool is given: it sets the
    // loudness of a note against the other pools and versions, and the headroom that many loud
    // voices at once need below the output's full scale.
    double level = 1.0;
    // Pool B's key-tracking flags (bits 2-3) for the least tracking the pool has: a quarter
    // of the key's distance from the centre key downwards, or none in 2.2.
    int filterKeyTracking = 0x04;

    TimeScale timeScale() const;
};

class RegionWriter {
public:
    // Root rate of a sample stored at sampleRate Hz that plays at its own rate at naturalKey.
    static std::uint32_t rootRate(double sampleRate, double naturalKey, double reference);

    static std::array<std::int8_t, engine::kRegionABytes> regionA(const Articulation& a,
                                                                  const PoolClock& clock,
                                                                  const engine::RegionLayoutA& layout,
                                                                  int highestKey);
    static std::array<std::int8_t, engine::kRegionBBytes> regionB(const Articulation& a,
                                                                  const PoolClock& clock, int highestKey,
                                                                  int centreKey);
    // The 1.1 instrument over ROM sample `sample`, played `transpose` semitones above the key,
    // at `level` of the sound font's level (as PoolClock::level).
    static engine11::Instrument instrument11(const Articulation& a, int sample, int transpose, double level);
};

}  // namespace kel::synth::rom
