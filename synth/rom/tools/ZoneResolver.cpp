/*
 * Pairs each preset zone with the zones of the instrument it names and emits one flat zone per
 * pair whose key and velocity ranges overlap. Ranges and other generators take separate paths:
 * ranges are intersected, while the rest are layered by overwriting and then summed. The results
 * follow preset zone order, then instrument zone order, and overlapping zones are all kept.
 */
#include "ZoneResolver.h"

#include <algorithm>

namespace kel::synth::rom {

namespace {

bool isRange(int g) {
    return g == kKeyRange || g == kVelRange;
}

// Generators that a preset zone may not offset: sample addresses and modes, the instrument
// and sample links, the key and velocity overrides, the exclusive class and the root key.
bool presetMayOffset(int g) {
    switch (g) {
        case kStartAddrsOffset:
        case kEndAddrsOffset:
        case kStartloopAddrsOffset:
        case kEndloopAddrsOffset:
        case kStartAddrsCoarseOffset:
        case kEndAddrsCoarseOffset:
        case kStartloopAddrsCoarseOffset:
        case kEndloopAddrsCoarseOffset:
        case kKeynum:
        case kVelocity:
        case kSampleModes:
        case kExclusiveClass:
        case kOverridingRootKey:
        case kInstrument:
        case kSampleId:
        case kKeyRange:
        case kVelRange:
            return false;
        default:
            return g < kGeneratorCount;
    }
}

// Overwrites only the generators that the set holds, so the caller applies the global zone first
// and the local one second to let the local win. Ranges are skipped because their packed bytes
// cannot be added.
void apply(std::array<int, kGeneratorCount>& value, const GeneratorSet& set) {
    for (int g = 0; g < kGeneratorCount; ++g)
        if (set.present.test(static_cast<std::size_t>(g)) && !isRange(g)) value[g] = set.amount[g];
}

struct Range {
    int low = 0;
    int high = 127;
};

// A local range replaces the global one outright, without intersecting them; with neither, the
// full 0-127 applies.
Range rangeOf(const GeneratorSet* global, const GeneratorSet& local, Generator g) {
    const GeneratorSet* source = local.has(g) ? &local : (global && global->has(g) ? global : nullptr);
    if (!source) return {};
    // The unsigned cast stops a high byte of 128 or more from sign-extending. A packed 0x3C24
    // gives 36 to 60.
    const int packed = static_cast<std::uint16_t>(source->get(g));
    return {packed & 0xFF, packed >> 8};
}

// Disjoint ranges come out with low above high, which resolve() takes as empty.
Range intersect(Range a, Range b) {
    return {std::max(a.low, b.low), std::min(a.high, b.high)};
}

}  // namespace

std::array<int, kGeneratorCount> ZoneResolver::defaults() {
    std::array<int, kGeneratorCount> d{};
    d[kInitialFilterFc] = 13500;
    // These times are in timecents: -12000 is 2^-10 s, about 1 ms.
    for (Generator g :
         {kDelayModLfo, kDelayVibLfo, kDelayModEnv, kAttackModEnv, kHoldModEnv, kDecayModEnv, kReleaseModEnv,
          kDelayVolEnv, kAttackVolEnv, kHoldVolEnv, kDecayVolEnv, kReleaseVolEnv})
        d[g] = -12000;
    // -1 lies outside the 0-127 range and means no override; presetMayOffset() keeps preset
    // offsets from disturbing it.
    d[kKeynum] = -1;
    d[kVelocity] = -1;
    d[kScaleTuning] = 100;
    d[kOverridingRootKey] = -1;
    return d;
}

std::vector<ResolvedZone> ZoneResolver::resolve(const Sf2Preset& preset) const {
    std::vector<ResolvedZone> out;
    const GeneratorSet* presetGlobal = preset.zones.global ? &*preset.zones.global : nullptr;
    for (const GeneratorSet& presetZone : preset.zones.zones) {
        const auto instrumentIndex = static_cast<std::uint16_t>(presetZone.get(kInstrument));
        if (instrumentIndex >= m_font.instruments.size()) continue;
        const Sf2Instrument& instrument = m_font.instruments[instrumentIndex];
        const GeneratorSet* instrumentGlobal = instrument.zones.global ? &*instrument.zones.global : nullptr;

        // Offsets start at zero, not at defaults(), so a generator the preset leaves unset adds
        // nothing.
        std::array<int, kGeneratorCount> offsets{};
        if (presetGlobal) apply(offsets, *presetGlobal);
        apply(offsets, presetZone);
        const Range presetKeys = rangeOf(presetGlobal, presetZone, kKeyRange);
        const Range presetVelocities = rangeOf(presetGlobal, presetZone, kVelRange);

        for (const GeneratorSet& zone : instrument.zones.zones) {
            const auto sample = static_cast<std::uint16_t>(zone.get(kSampleId));
            if (sample >= m_font.samples.size()) continue;
            const Range keys = intersect(presetKeys, rangeOf(instrumentGlobal, zone, kKeyRange));
            const Range velocities = intersect(presetVelocities, rangeOf(instrumentGlobal, zone, kVelRange));
            if (keys.low > keys.high || velocities.low > velocities.high) continue;

            ResolvedZone resolved;
            resolved.keyLow = keys.low;
            resolved.keyHigh = keys.high;
            resolved.velocityLow = velocities.low;
            resolved.velocityHigh = velocities.high;
            resolved.sample = sample;
            // The order matters: defaults, instrument global, instrument local, then the preset's
            // offsets. With attenuation 100 in the global zone, 40 in the local and 30 from the
            // preset, the result is 70. Sums are not clamped.
            resolved.value = defaults();
            if (instrumentGlobal) apply(resolved.value, *instrumentGlobal);
            apply(resolved.value, zone);
            for (int g = 0; g < kGeneratorCount; ++g)
                if (presetMayOffset(g)) resolved.value[g] += offsets[g];
            out.push_back(resolved);
        }
    }
    return out;
}

}  // namespace kel::synth::rom
