/*
 * Turns DLS articulation values into the signed bytes of a RegionA. A region begins with
 * setDlsRegionDefaults, takes its connections one at a time through applyDlsConnection, and is
 * completed by finishDlsEnvelopes, which reads bytes the earlier steps wrote. Connections write
 * straight into the region, so for one destination the last one applied wins. The exception is
 * EG2-to-pitch: its effect depends on the sustain byte, which a later connection may still change,
 * so its amount waits in DlsPitchScratch until the end. The dls... conversions keep no state and
 * map 16.16 fixed-point scales to small table-like indices.
 */
#include "DlsArticulation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kel::synth::engine {

namespace {

// DlsBankBuilder.cpp reads and writes the same region bytes through kRegionLayoutA44; both files
// must name the same layout, or keys and gain land at other offsets than the envelopes expect.
constexpr const RegionLayoutA& kLayout = kRegionLayoutA44;

// Connection sources and destinations of DLS Level 1 and 2.
enum Source : std::uint16_t {
    kSourceNone = 0,
    kSourceLfo = 1,
    kSourceVelocity = 2,
    kSourceKey = 3,
    kSourceEg2 = 5
};
enum Destination : std::uint16_t {
    // Attenuation and pitch have no absolute form here: applyAbsolute rejects them, and they take
    // effect only with the LFO or, for pitch, EG2 as source.
    kDestinationAttenuation = 1,
    kDestinationPitch = 3,
    kDestinationLfoFrequency = 0x104,
    kDestinationLfoDelay = 0x105,
    kDestinationVibratoFrequency = 0x114,
    kDestinationVibratoDelay = 0x115,
    kDestinationEg1Attack = 0x206,
    kDestinationEg1Decay = 0x207,
    kDestinationEg1Release = 0x209,
    kDestinationEg1Sustain = 0x20A,
    kDestinationEg2Attack = 0x30A,
    kDestinationEg2Decay = 0x30B,
    kDestinationEg2Release = 0x30D,
    kDestinationEg2Sustain = 0x30E,
};
// "art2" marks the LFO as a bipolar source.
constexpr std::uint16_t kTransformBipolar = 0x4000;
// Sustain levels are tenths of a percent times 65536: 100 percent is 16384 after the division.
constexpr std::int32_t kPermilleDivisor = 4000;
constexpr std::int64_t kFullSustain = 16384;

// Saturates instead of wrapping, so an oversized value such as 200 is stored as 127 and not as a
// negative byte.
void setByte(RegionA& region, int offset, std::int64_t value) {
    region.bytes[static_cast<std::size_t>(offset)] =
        static_cast<std::int8_t>(std::clamp<std::int64_t>(value, -128, 127));
}

int byteAt(const RegionA& region, int offset) {
    return region.bytes[static_cast<std::size_t>(offset)];
}

int lfoByte(int group, int field) {
    return group + field;
}

// Handles connections without source, control or transform, which set a value outright. False
// means the destination is not one of these; the caller then tries its other rules, none of which
// match an empty source, so the connection is ignored.
bool applyAbsolute(RegionA& region, const DlsConnection& c) {
    const RegionLayoutA& l = kLayout;
    switch (c.destination) {
        case kDestinationLfoFrequency:
            setByte(region, lfoByte(l.lfo1, kLfoGroupRate), dlsLfoRateIndex(c.scale));
            return true;
        case kDestinationLfoDelay:
            setByte(region, lfoByte(l.lfo1, kLfoGroupDelay), dlsTimeIndex(c.scale));
            return true;
        case kDestinationVibratoFrequency:
            setByte(region, lfoByte(l.lfo2, kLfoGroupRate), dlsLfoRateIndex(c.scale));
            return true;
        case kDestinationVibratoDelay:
            setByte(region, lfoByte(l.lfo2, kLfoGroupDelay), dlsTimeIndex(c.scale));
            return true;
        case kDestinationEg1Attack:
            setByte(region, l.amplitudeTimes, dlsTimeIndex(c.scale));
            return true;
        case kDestinationEg1Decay:
            setByte(region, l.amplitudeTimes + 1, dlsTimeIndex(c.scale));
            return true;
        case kDestinationEg1Release:
            setByte(region, l.amplitudeTimes + 2, dlsTimeIndex(c.scale));
            return true;
        // Level bytes come in threes: start, first target, sustain. Only the sustain comes from a
        // connection; finishDlsEnvelopes derives the other two.
        case kDestinationEg1Sustain:
            setByte(region, l.amplitudeLevels + 2, dlsAmplitudeSustainIndex(c.scale));
            return true;
        case kDestinationEg2Attack:
            setByte(region, l.pitchTimes, dlsTimeIndex(c.scale));
            return true;
        case kDestinationEg2Decay:
            setByte(region, l.pitchTimes + 1, dlsTimeIndex(c.scale));
            return true;
        case kDestinationEg2Release:
            setByte(region, l.pitchTimes + 2, dlsTimeIndex(c.scale));
            return true;
        case kDestinationEg2Sustain:
            setByte(region, l.pitchLevels + 2, dlsPitchSustainLevel(c.scale));
            return true;
        default:
            return false;
    }
}

}  // namespace

// Zero is returned for an unset time only; any real time, however short, gives at least 1.
// finishDlsEnvelopes depends on this, since it takes 0 to mean that the stage is absent.
int dlsTimeIndex(std::int32_t timeCents) {
    if (timeCents == kDlsUnset) return 0;
    const int value = timeCents >> 16;
    // 32768 per second: at most 2^43 for the longest time cents.
    const auto b = static_cast<std::int64_t>(32768.0 * std::exp2(value / 1200.0));
    // c counts 1/512 second and d counts 1/400 second, rounded. Times under 2 ms are raised to c =
    // 1 so that d does not fall to zero.
    const std::int64_t c = b > 63 ? b >> 6 : 1;
    const std::int64_t d = (c * 400 + 256) >> 9;
    // The steps widen with the time: 4, 8, 77 and then 675 units of d. For 0 time cents, one
    // second, b = 32768, c = 512 and d = 400; e1 = 101 is too large, e2 = 449 / 8 = 56 fits, and
    // the index is 55.
    if (const std::int64_t e1 = (d + 4) / 4; e1 <= 10)
        return static_cast<int>(std::max<std::int64_t>(e1 - 1, 1));
    if (const std::int64_t e2 = (d + 49) / 8; e2 <= 56) return static_cast<int>(e2 - 1);
    if (const std::int64_t e3 = (d + 4200) / 77; e3 <= 106) return static_cast<int>(e3 - 1);
    // The cap of 128 before the subtraction keeps the longest times at index 127.
    return static_cast<int>(std::min<std::int64_t>((d + 69427) / 675, 128) - 1);
}

int dlsLfoRateIndex(std::int32_t pitchCents) {
    if (pitchCents == kDlsUnset) return 0;
    const std::int64_t value = pitchCents >> 16;
    // a is linear in pitch, 16384 per octave, and the next line turns one octave into about 16.6
    // index steps. A value of -851 pitch cents gives a = 92473 and index 94, the same rate that
    // setDlsRegionDefaults stores.
    const std::int64_t a = (value * 16384 - 6900 * 16384) / 1200 + 198299;
    const std::int64_t index = (((a * 544428) >> 15) + 8192) >> 14;
    return static_cast<int>(std::clamp<std::int64_t>(index, 0, 127));
}

int dlsAmplitudeSustainIndex(std::int32_t permille) {
    const std::int64_t level = permille / kPermilleDivisor;
    // A zero level must give silence; the formula below would still yield a small positive
    // amplitude at -96 dB.
    if (level <= 0) return 0;
    // The level runs linearly in decibels over a 96 dB range, and the index is the square root of
    // the amplitude. At 50 percent the level is 8192, s is 0.5, the attenuation 48 dB and the
    // index 8. Full sustain computes 128 and is cut to 127.
    const double s = std::min(static_cast<double>(level) / kFullSustain, 1.0);
    const double index = std::sqrt(16384.0 * std::pow(10.0, -96.0 * (1.0 - s) / 20.0));
    return static_cast<int>(std::min<long>(std::lround(index), 127));
}

int dlsPitchSustainLevel(std::int32_t permille) {
    const std::int64_t level = std::clamp<std::int64_t>(permille / kPermilleDivisor, 0, kFullSustain);
    // Maps 0..100 percent to -63..0, since 1032192 is 63 * 16384. The shift rounds down, so 50
    // percent gives -32. Zero is full sustain, which is also what the zero-filled default byte
    // means.
    return static_cast<int>((level * 63 - 1032192) >> 14);
}

int dlsGainIndex(std::int32_t gain) {
    const double centibels = gain >> 16;
    // Index squared over 16384 is the amplitude. A gain of -60 centibels, about half amplitude,
    // gives 91; a gain of 0 gives 128, which the clamp lowers to 127, as it does with any boost.
    const double index = std::sqrt(16384.0 * std::pow(10.0, centibels / 200.0));
    return static_cast<int>(std::lround(std::clamp(index, 0.0, 127.0)));
}

int dlsLfoAttenuationDepth(std::int32_t centibels) {
    const std::int64_t value = centibels >> 16;
    // Scales by about 1.058 with rounding: 100 centibels give 106 and 120 already reach 127.
    // Negative depths become 0.
    return static_cast<int>(std::clamp<std::int64_t>((((value * 69342) >> 15) + 1) >> 1, 0, 127));
}

int dlsLfoPitchDepth(std::int32_t cents) {
    // The sign is dropped here, so a downward and an upward depth give the same byte.
    const std::int64_t value = std::abs(std::int64_t{cents >> 16});
    const auto ratio = static_cast<std::int64_t>(32768.0 * std::exp2(static_cast<double>(value) / 1200.0));
    // The depth is the frequency ratio minus one in 1/128 steps: 100 cents give a ratio of 34716,
    // then 135 - 128 = 7. A full octave computes 128 and is stored as 127.
    return static_cast<int>(std::clamp<std::int64_t>((ratio >> 8) - 128, 0, 127));
}

int dlsTimeScaling(std::int32_t timeCents) {
    // Rounds to the nearest 256 time cents: 1200 becomes (9 + 1) >> 1 = 5.
    return static_cast<int>(std::clamp(((timeCents >> 23) + 1) >> 1, -128, 127));
}

void setDlsRegionDefaults(RegionA& region) {
    const RegionLayoutA& l = kLayout;
    // Clears every byte, so this function must run before anything else writes to the region,
    // including its key range and gain.
    region.bytes.fill(0);
    setByte(region, l.lowKey, 0);
    setByte(region, l.highKey, 127);
    setByte(region, l.rootKey, 108);
    setByte(region, l.keyScaling, 32);
    for (const int group : {l.lfo1, l.lfo2}) {
        setByte(region, lfoByte(group, kLfoGroupRate), 94);
        setByte(region, lfoByte(group, kLfoGroupDelay), 2);
    }
    setByte(region, l.filterMode, 1);
    setByte(region, l.cutoff, 127);
    setByte(region, l.keyTrackCentre, 60);
    setByte(region, l.pitchLevels, -63);
    setByte(region, l.filterLevels + 2, 127);
    setByte(region, l.amplitudeLevels + 1, 127);
    setByte(region, l.amplitudeLevels + 2, 127);
    // The modulation wheel deepens the vibrato of LFO 2.
    setByte(region, l.routing, 1);
}

void applyDlsConnection(RegionA& region, DlsPitchScratch& scratch, const DlsConnection& c,
                        DlsArticulationKind kind) {
    const RegionLayoutA& l = kLayout;
    // Absolute values need all three fields to be zero. What applyAbsolute refuses falls through
    // to the modulated cases below.
    if (c.source == kSourceNone && c.control == 0 && c.transform == 0 && applyAbsolute(region, c)) return;
    // Connections scaled by a controller are dropped; the fixed routing byte from
    // setDlsRegionDefaults stands in for the modulation wheel.
    if (c.control != 0) return;
    if (c.transform == 0) {
        if (c.source == kSourceVelocity && c.destination == kDestinationEg1Attack)
            setByte(region, l.velocityToAmplitudeAttack, dlsTimeScaling(c.scale));
        else if (c.source == kSourceVelocity && c.destination == kDestinationEg2Attack)
            setByte(region, l.velocityToPitchAttack, dlsTimeScaling(c.scale));
        else if (c.source == kSourceKey && c.destination == kDestinationEg1Decay)
            setByte(region, l.keyToAmplitudeDecay, dlsTimeScaling(c.scale));
        else if (c.source == kSourceKey && c.destination == kDestinationEg2Decay)
            setByte(region, l.keyToPitchDecay, dlsTimeScaling(c.scale));
        else if (c.source == kSourceEg2 && c.destination == kDestinationPitch)
            scratch = {true, c.scale};
    }
    // The same LFO connection is written with transform 0 in "art1" and with the bipolar flag in
    // "art2"; one carrying the other kind's transform is ignored.
    const std::uint16_t lfoTransform = kind == DlsArticulationKind::Art1 ? 0 : kTransformBipolar;
    if (c.source == kSourceLfo && c.transform == lfoTransform) {
        if (c.destination == kDestinationAttenuation)
            setByte(region, lfoByte(l.lfo1, kLfoGroupAmplitudeDepth), dlsLfoAttenuationDepth(c.scale));
        else if (c.destination == kDestinationPitch)
            setByte(region, lfoByte(l.lfo1, kLfoGroupPitchDepth), dlsLfoPitchDepth(c.scale));
    }
}

void finishDlsEnvelopes(RegionA& region, const DlsPitchScratch& scratch) {
    const RegionLayoutA& l = kLayout;
    // Must run once per region: it replaces the sustain byte's -63..0 share with a pitch offset,
    // and a second pass would read that offset as a share.
    if (scratch.eg2ToPitch) {
        // The sustain byte (-63..0) as a share of the amount in 1/65536, then cents in 1/64 octave.
        const std::int64_t share = (std::int64_t{byteAt(region, l.pitchLevels + 2)} * 16644 + 0x100000) >> 4;
        // One octave is 64 units. With an amount of 1200 cents and a sustain byte of -32, share is
        // 32248, which leaves 590 cents and a sustain of 31, while the peak is 64.
        const std::int64_t sustain = ((share * scratch.amount) >> 32) * 64 / 1200;
        const std::int64_t peak = std::int64_t{scratch.amount >> 16} * 64 / 1200;
        setByte(region, l.pitchLevels + 2, std::clamp<std::int64_t>(sustain, -64, 64));
        setByte(region, l.pitchLevels + 1, std::clamp<std::int64_t>(peak, -64, 64));
        setByte(region, l.pitchDepth, 32);
    }

    const int attack = byteAt(region, l.amplitudeTimes);
    const int decay = byteAt(region, l.amplitudeTimes + 1);
    const int sustain = byteAt(region, l.amplitudeLevels + 2);
    // With an attack, the envelope runs from 0 to 127 and then to sustain; with only a decay it
    // starts at 127; with neither, all three levels equal sustain and the envelope is flat.
    setByte(region, l.amplitudeLevels + 1, attack != 0 || decay != 0 ? 127 : sustain);
    setByte(region, l.amplitudeLevels, attack != 0 ? 0 : decay != 0 ? 127 : sustain);

    // Read after the EG2 step above, because the peak and sustain used here are the pitch offsets
    // it stored.
    const int pitchAttack = byteAt(region, l.pitchTimes);
    const int pitchDecay = byteAt(region, l.pitchTimes + 1);
    const int pitchPeak = byteAt(region, l.pitchLevels + 1);
    const int pitchSustain = byteAt(region, l.pitchLevels + 2);
    setByte(region, l.pitchLevels + 1, pitchAttack != 0 || pitchDecay != 0 ? pitchPeak : pitchSustain);
    setByte(region, l.pitchLevels, pitchAttack != 0 ? 0 : pitchDecay != 0 ? pitchPeak : pitchSustain);
}

}  // namespace kel::synth::engine
