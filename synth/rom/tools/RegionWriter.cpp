#include "RegionWriter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "synthengine11/Engine.h"
#include "synthengine11/EngineTables.h"

namespace kel::synth::rom {

using namespace kel::synth::engine;

namespace {

// An attack shorter than this starts at full level, so that its time index can hold the level
// for the sound font's hold time (or until a cut sample starts to decay).
constexpr double kInstantAttack = 0.03;
constexpr double kTwo32 = 4294967296.0;
constexpr int kTwoStageCutoffOffset = 9;

int clampByte(double v, int low, int high) {
    return static_cast<int>(std::clamp(std::lround(v), static_cast<long>(low), static_cast<long>(high)));
}

// Amplitude index of a linear level on the square-law curves (T, V).
int squareLawIndex(double linear) {
    return clampByte(127.0 * std::sqrt(std::clamp(linear, 0.0, 1.0)), 0, 127);
}

// Level-curve index (64 per octave) of a pitch or cutoff change in cents.
int octaveIndex(double cents, int limit = 127) {
    return clampByte(cents * 64.0 / 1200.0, -limit, limit);
}

template <class Table>
int nearestIndex(const Table& table, double value) {
    int best = 0;
    double bestError = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const double error = std::abs(static_cast<double>(table[i]) - value);
        if (error < bestError) {
            bestError = error;
            best = static_cast<int>(i);
        }
    }
    return best;
}

int lfoRateIndex(const PoolClock& clock, double hertz) {
    const auto& rates = clock.tables->lfoRate;
    int best = 0;
    double bestError = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < rates.size(); ++i) {
        const double hz = rates[i] * clock.frameRate / kTwo32;
        const double error = std::abs(std::log(std::max(hz, 1e-6) / std::max(hertz, 1e-6)));
        if (error < bestError) {
            bestError = error;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// Depth indices: the Q13 offset that a depth in cents (pitch, cutoff) or centibels (volume)
// asks for, matched in the pool's depth tables.
int pitchDepthIndex(const PoolClock& clock, double cents) {
    if (cents == 0) return 0;
    return nearestIndex(clock.tables->pitchDepth.positive,
                        8192.0 * (std::exp2(std::abs(cents) / 1200.0) - 1.0));
}

int cutoffDepthIndex(const PoolClock& clock, double cents) {
    if (cents == 0) return 0;
    return nearestIndex(clock.tables->modulationDepth.positive,
                        8192.0 * (std::exp2(std::abs(cents) / 1200.0) - 1.0));
}

int volumeDepthIndex(const PoolClock& clock, double centibels) {
    if (centibels == 0) return 0;
    return nearestIndex(clock.tables->modulationDepth.positive,
                        8192.0 * (std::pow(10.0, std::abs(centibels) / 200.0) - 1.0));
}

struct Times {
    int attack = 0;
    int decay = 0;
    int release = 1;
    bool instantStart = true;
};

// The attack index whose exponential rise reaches half its level when the sound font's linear
// rise does, halfway through: the engines' rise is steep at first, and a segment as long as the
// sound font's attack would sound it louder early on.
int risingIndex(double attack, const TimeScale& scale) {
    int best = 1;
    for (int i = 1; i < kTimeIndices; ++i)
        if (std::abs(std::log(2.0) * scale.timeConstantOf(i) - attack / 2) <
            std::abs(std::log(2.0) * scale.timeConstantOf(best) - attack / 2))
            best = i;
    return best;
}

Times times(const Envelope& e, const TimeScale& scale) {
    Times t;
    t.instantStart = e.attack < kInstantAttack;
    t.attack = t.instantStart ? scale.durationIndex(e.attack + e.hold) : risingIndex(e.attack, scale);
    t.decay = e.sustain >= 0.999 ? 0 : scale.timeConstantIndex(e.decayTau);
    t.release = std::max(1, scale.timeConstantIndex(e.releaseTau));
    return t;
}

int resonanceRow(double db) {
    return clampByte(db / 1.5, 0, kFilterRows - 1);
}

}  // namespace

TimeScale PoolClock::timeScale() const {
    std::vector<double> ticks(tables->ticks.begin(), tables->ticks.end());
    std::vector<double> rates(tables->rates.begin(), tables->rates.end());
    return TimeScale(std::move(ticks), std::move(rates), framesPerTick, 2147483648.0, frameRate);
}

std::uint32_t RegionWriter::rootRate(double sampleRate, double naturalKey, double reference) {
    const double rate = sampleRate * 524288.0 / reference * std::exp2((129.0 - naturalKey) / 12.0);
    return static_cast<std::uint32_t>(std::clamp(std::llround(rate), 1LL, 0xFFFFFFFFLL));
}

std::array<std::int8_t, kRegionABytes> RegionWriter::regionA(const Articulation& a, const PoolClock& clock,
                                                             const RegionLayoutA& l, int highestKey) {
    std::array<std::int8_t, kRegionABytes> b{};
    auto set = [&b](int offset, int value) {
        b[static_cast<std::size_t>(offset)] = static_cast<std::int8_t>(value);
    };
    const TimeScale scale = clock.timeScale();

    set(l.highestKey, highestKey);
    set(l.highKey, highestKey);
    set(l.rootKey, a.rootKey);
    set(l.keyScaling, clampByte(32.0 * a.scale, 0, 127));

    // LFO 1 is the vibrato (the modulation wheel deepens it), LFO 2 the modulation LFO.
    const int lfo1[] = {
        0, lfoRateIndex(clock, a.vibrato.rate), pitchDepthIndex(clock, a.vibrato.pitchCents), 0,
        0, scale.durationIndex(a.vibrato.delay)};
    const int lfo2[] = {0,
                        lfoRateIndex(clock, a.modulationLfo.rate),
                        pitchDepthIndex(clock, a.modulationLfo.pitchCents),
                        cutoffDepthIndex(clock, a.modulationLfo.filterCents),
                        volumeDepthIndex(clock, a.modulationLfo.volumeCentibels),
                        scale.durationIndex(a.modulationLfo.delay)};
    for (int i = 0; i < 6; ++i) {
        set(l.lfo1 + i, lfo1[i]);
        set(l.lfo2 + i, lfo2[i]);
    }

    set(l.filterMode, a.filtered ? 1 : 0);
    // Two 12 dB stages fall off faster than the sound font's one: the cutoff sits three quarters
    // of an octave higher, where the two let through about as much of a note's harmonics.
    set(l.cutoff,
        clampByte(a.cutoffNote + (a.filtered ? kTwoStageCutoffOffset : 0), kFilterLowNote, kFilterHighNote));
    // Two filter stages in a row: each takes half of the resonance.
    set(l.resonance, a.filtered ? resonanceRow(a.resonanceDb / 2) : 0);
    set(l.keyTrackCentre, 60);

    const Times mod = times(a.modulation, scale);
    auto modulationEnvelope = [&](int timesAt, int levelsAt, int depthAt, double cents) {
        if (cents == 0) return;
        const int peak = octaveIndex(cents);
        set(timesAt, mod.attack);
        set(timesAt + 1, mod.decay);
        set(timesAt + 2, mod.release);
        set(levelsAt, mod.instantStart ? peak : 0);
        set(levelsAt + 1, peak);
        set(levelsAt + 2, clampByte(peak * a.modulation.sustain, -127, 127));
        set(levelsAt + 3, 0);
        set(depthAt, 32);
    };
    modulationEnvelope(l.pitchTimes, l.pitchLevels, l.pitchDepth, a.modulationToPitchCents);
    modulationEnvelope(l.filterTimes, l.filterLevels, l.filterDepth,
                       a.filtered ? a.modulationToFilterCents : 0);

    const Times vol = times(a.volume, scale);
    set(l.amplitudeTimes, vol.attack);
    set(l.amplitudeTimes + 1, vol.decay);
    set(l.amplitudeTimes + 2, vol.release);
    set(l.amplitudeLevels, vol.instantStart ? 127 : 0);
    set(l.amplitudeLevels + 1, 127);
    set(l.amplitudeLevels + 2, squareLawIndex(a.volume.sustain));
    set(l.outputGain, std::max(1, squareLawIndex(a.gain * clock.level)));
    set(l.routing, 0x10);
    return b;
}

std::array<std::int8_t, kRegionBBytes> RegionWriter::regionB(const Articulation& a, const PoolClock& clock,
                                                             int highestKey, int centreKey) {
    using namespace regionb;
    std::array<std::int8_t, kRegionBBytes> b{};
    auto set = [&b](int offset, int value) {
        b[static_cast<std::size_t>(offset)] = static_cast<std::int8_t>(value);
    };
    const TimeScale scale = clock.timeScale();

    set(kHighestKey, highestKey);
    set(kKeyTrackCentre, centreKey);
    // One LFO: the vibrato where the zone has one, else the modulation LFO.
    const Lfo& lfo =
        a.vibrato.pitchCents != 0 || a.modulationLfo.pitchCents == 0 ? a.vibrato : a.modulationLfo;
    set(kLfoRate, lfoRateIndex(clock, lfo.rate));
    set(kLfoPitchDepth, pitchDepthIndex(clock, lfo.pitchCents));
    // How far (in envelope depth, 32 an octave) the filter may still open from its cutoff.
    const int cutoffNote = clampByte(a.cutoffNote, kFilterLowNote, kFilterHighNote);
    const int filterHeadroom = std::max(0, (clock.modulatedFilterTopNote - cutoffNote) * 32 / 12);
    set(kLfoFilterDepth, filterHeadroom > 0 ? cutoffDepthIndex(clock, a.modulationLfo.filterCents) : 0);
    set(kLfoAmplitudeDepth, volumeDepthIndex(clock, a.modulationLfo.volumeCentibels));
    set(kLfoDelay, scale.durationIndex(lfo.delay));

    // The envelopes peak at L[2 x depth] and sustain at a share of 64.
    const Times mod = times(a.modulation, scale);
    auto modulationEnvelope = [&](int timesAt, int levelsAt, int depthAt, double cents, int maxDepth) {
        const int depth = std::min(clampByte(octaveIndex(cents) / 2.0, -63, 63), maxDepth);
        if (cents == 0 || maxDepth == 0) return;
        set(timesAt, mod.attack);
        set(timesAt + 1, mod.decay);
        set(timesAt + 2, mod.release);
        set(levelsAt, mod.instantStart ? 64 : 0);
        set(levelsAt + 1, clampByte(64.0 * a.modulation.sustain, 0, 64));
        set(levelsAt + 2, 0);
        set(depthAt, depth);
    };
    modulationEnvelope(kPitchTimes, kPitchLevels, kPitchDepth, a.modulationToPitchCents, 63);
    modulationEnvelope(kFilterTimes, kFilterLevels, kFilterDepth, a.filtered ? a.modulationToFilterCents : 0,
                       filterHeadroom);

    set(kCutoff, cutoffNote);
    set(kResonance, a.filtered ? resonanceRow(a.resonanceDb) : 0);

    const Times vol = times(a.volume, scale);
    set(kAmplitudeTimes, vol.attack);
    set(kAmplitudeTimes + 1, vol.decay);
    set(kAmplitudeTimes + 2, vol.release);
    set(kAmplitudeLevels, vol.instantStart ? 127 : 0);
    set(kAmplitudeLevels + 1, squareLawIndex(a.volume.sustain));
    set(kOutputGain, std::max(1, squareLawIndex(a.gain * clock.level)));
    // Low-pass; its cutoff follows the key as little as the pool's tracking modes allow (the
    // sound font's does not follow it).
    set(kFlags, a.filtered ? 0x01 | clock.filterKeyTracking : 0x00);
    return b;
}

engine11::Instrument RegionWriter::instrument11(const Articulation& a, int sample, int transpose,
                                                double level) {
    using namespace engine11::instrument;
    const engine11::EngineTables& t = engine11::engineTables();
    const TimeScale scale(std::vector<double>(t.counter.begin(), t.counter.end()),
                          std::vector<double>(t.rate.begin(), t.rate.end()), engine11::kBlockFrames, 524288.0,
                          engine11::kSampleRate);
    engine11::Instrument instrument;
    auto set = [&instrument](int offset, int value) {
        instrument.bytes[static_cast<std::size_t>(offset)] = static_cast<std::uint8_t>(value);
    };
    set(kSample, sample);
    set(kTranspose, std::clamp(transpose, -127, 127));
    set(kFilterMode, a.filtered ? 1 << 4 : 0);
    // The engine tracks the key from note 60 on melodic channels.
    set(kCutoffNote, clampByte(a.filtered ? a.cutoffNote : 127, 0, 127));
    // Damping falls from 0.7 at index 0 to 0.1 at index 127 on a log scale.
    const double damping = std::clamp(std::pow(10.0, -a.resonanceDb / 20.0) * 0.7, 0.1, 0.7);
    set(kResonance, clampByte(127.0 * std::log(damping / 0.7) / std::log(0.1 / 0.7), 0, 127));
    set(kFilterStart, 64);
    set(kFilterSustain, 64);
    set(kFilterReleaseLevel, 64);

    const Times vol = times(a.volume, scale);
    set(kAmplitudeAttack, vol.attack);
    set(kAmplitudeDecay, vol.decay);
    set(kAmplitudeRelease, vol.release);
    set(kAmplitudeStart, vol.instantStart ? 127 : 0);
    set(kAmplitudeSustain, clampByte(127.0 * a.volume.sustain, 0, 127));
    set(kGain, std::max(1, squareLawIndex(a.gain * level)));
    return instrument;
}

}  // namespace kel::synth::rom
