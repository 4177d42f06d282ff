// Voice operations of pool B: one oscillator per voice, a triangle LFO and one filter stage.

#include <algorithm>

#include "synthengine/VoiceSetup.h"

namespace kel::synth::engine {

namespace {

using namespace regionb;

// Translates the bytes of a pool B region into oscillator parameters, and handles release,
// stealing, stopping and live updates of a voice. setupVoice writes the complete working set,
// using the pool's setup rules to choose how the cutoff follows the key and whether modulation
// reaches the pitch. The later operations look up the same region bytes again and replace single
// values, and they do nothing while the state is 0. The oscillator's lock covers each change, and
// pending holds the length of a steal fade, which setupVoice leaves alone.
constexpr std::int64_t kSemitone = 65536;
// The flags byte is packed: bits 0 and 1 hold the filter mode, bits 2 and 3 the key tracking, and
// these two bits route modulation. 0x36 means mode 2, tracking 0x04 and both routes on.
constexpr int kRouteAmplitude = 0x10;
constexpr int kRouteFilter = 0x20;

int byteAt(const RegionB& region, int offset) {
    return region.bytes[static_cast<std::size_t>(offset)];
}

// Scales a level to the 32-bit envelope format, where 1 becomes 65536; the cast to unsigned keeps
// the shift defined for negative levels.
std::int32_t upperHalf(int level) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(level) << 16);
}

// Time and LFO rate bytes go through here before a table lookup, so that timeIndex is applied to
// each of them.
std::size_t at(int index) {
    return static_cast<std::size_t>(timeIndex(index));
}

int scaledLevel(int level, int depth) {
    return levelCurve((level * depth) >> 5);
}

// The filter envelope's sustain target, from the pool's own curve.
int filterSustainLevel(const PoolTables& t, int level, int depth) {
    const int index = std::clamp((level * depth) >> 5, -128, 128);
    return t.filterSustainLevel[static_cast<std::size_t>(index + 128)];
}

// Share is the part of the attack already covered, out of 32768. Start 400, peak 800 and share
// 8192 give 32768000, which is 500 << 16, a quarter of the way up.
std::int32_t earlyLevel(int start, int peak, int share) {
    return static_cast<std::int32_t>(2 *
                                     (std::int64_t{start} * 32768 + std::int64_t{share} * (peak - start)));
}

// An envelope with its start, peak (first target) and sustain level, attack and decay times.
void setEnvelope(EnvelopeState& envelope, const PoolTables& t, int start, int peak, int sustain, int attack,
                 int decay) {
    envelope.level = upperHalf(start);
    envelope.target = static_cast<std::int16_t>(peak);
    envelope.nextTarget = static_cast<std::int16_t>(sustain);
    envelope.counter = t.ticks[at(attack)];
    envelope.rate = t.rates[at(attack)];
    // The decay contributes a rate but no tick count, unlike the attack.
    envelope.nextRate = t.rates[at(decay)];
}

void setDepths(LfoState& lfo, const RegionB& region, const PoolTables& t, int modulation, SetupRules rules) {
    const int flags = static_cast<std::uint8_t>(byteAt(region, kFlags));
    auto index = [&](int offset, bool routed) {
        int value = byteAt(region, offset);
        if (routed) value = std::min(value + modulation, 127);
        return static_cast<std::size_t>(depthIndex(value));
    };
    // Under the Version22 rules modulation never deepens the pitch swing; under other rules it
    // always does, whatever the flags say. Amplitude and filter depend on their route bits in both
    // cases.
    const std::size_t p = index(kLfoPitchDepth, rules != SetupRules::Version22);
    const std::size_t a = index(kLfoAmplitudeDepth, (flags & kRouteAmplitude) != 0);
    const std::size_t f = index(kLfoFilterDepth, (flags & kRouteFilter) != 0);
    lfo.pitchPositive = t.pitchDepth.positive[p];
    lfo.pitchNegative = t.pitchDepth.negative[p];
    lfo.amplitudePositive = t.modulationDepth.positive[a];
    lfo.amplitudeNegative = t.modulationDepth.negative[a];
    lfo.filterPositive = t.modulationDepth.positive[f];
    lfo.filterNegative = t.modulationDepth.negative[f];
}

// Each key is a full semitone, with no root key or key scaling involved: key 60 with transpose -12
// gives 48 * 65536 plus the offset.
std::int64_t regionPitch(const RegionB& region, int key, std::int32_t pitchOffset) {
    return kSemitone * (byteAt(region, kTranspose) + key) + pitchOffset;
}

// The cutoff note with the region's key tracking, limited to the filter table. Version 2.2
// tracks the key fully when flag bit 2 is set and not at all otherwise.
int cutoffNote(const RegionB& region, int key, SetupRules rules) {
    const int distance = key - byteAt(region, kKeyTrackCentre);
    int note = byteAt(region, kCutoff);
    if (rules == SetupRules::Version22) {
        if (byteAt(region, kFlags) & 0x04) note += distance;
        return std::clamp(note, kFilterLowNote, kFilterHighNote);
    }
    // For a key 12 above the centre the four cases move the cutoff by +9, -3, -6 and -12 notes.
    // The shifts round down, so a key 1 below the centre gives 0 in the first case and +1 in the
    // other three.
    switch (byteAt(region, kFlags) & 0x0C) {
        case 0x00:
            note += distance - (distance >> 2);
            break;
        case 0x04:
            note -= distance >> 2;
            break;
        case 0x08:
            note -= distance >> 1;
            break;
        default:
            note -= distance;
            break;
    }
    // The caller subtracts kFilterLowNote to get a table column, so the note must not leave this
    // range.
    return std::clamp(note, kFilterLowNote, kFilterHighNote);
}

}  // namespace

// Without a sample nothing changes, not even the state. Otherwise every note starts at position 0,
// whatever happened on the oscillator before.
void setupVoice(VoicePoolB& pool, OscillatorB& oscillator, const RegionB& region, int key, int gainLeft,
                int gainRight, std::int32_t pitchOffset, int modulation) {
    if (!region.sample) return;
    const SampleB& sample = *region.sample;
    const PoolTables& t = *pool.tables;
    auto b = [&](int offset) { return byteAt(region, offset); };

    std::lock_guard lock(oscillator.lock);
    VoiceParamsB& p = oscillator.workingSet();
    oscillator.level = kLevelFull;
    // Replaces all state bits, so the rendered and released marks of an earlier note are gone and
    // releaseVoice can again tell that no block has run.
    oscillator.state = kOscSetUp;

    p.data = sample.data;
    p.loopStart = sample.loopStart;
    p.loopEnd = sample.loopEnd;
    p.position = 0;
    p.increment =
        static_cast<std::int32_t>(pitchIncrement(t, sample.rootRate, regionPitch(region, key, pitchOffset)));

    p.filterMode = static_cast<std::int16_t>(b(kFlags) & 3);
    const auto row = static_cast<std::size_t>(std::clamp(b(kResonance), 0, kFilterRows - 1));
    // The cutoff is a whole note here, so the table entries are used directly, without
    // interpolation.
    const auto column =
        static_cast<std::size_t>(cutoffNote(region, key, pool.variant.setup) - kFilterLowNote);
    p.cutoff = t.cutoff[row][column];
    p.damping = t.damping[row][column];
    p.cutoffMinimum = t.cutoff[row].front();
    p.cutoffMaximum = t.cutoff[row].back();
    p.band = p.low = 0;

    // The attack always aims at gainCurve(127), and the second level byte is the sustain.
    // releaseVoice assumes the same peak when it estimates an early level, so the two must change
    // together.
    setEnvelope(p.amplitudeEnvelope, t, gainCurve(b(kAmplitudeLevels)), gainCurve(127),
                gainCurve(b(kAmplitudeLevels + 1)), b(kAmplitudeTimes), b(kAmplitudeTimes + 1));
    p.gainLeft = static_cast<std::int16_t>((gainCurve(b(kOutputGain)) * gainLeft) >> 15);
    p.gainRight = static_cast<std::int16_t>((gainCurve(b(kOutputGain)) * gainRight) >> 15);

    const int filterDepth = b(kFilterDepth);
    // 2 * filterDepth equals a level byte of 64 scaled by the depth, since 64 * depth >> 5 is 2 *
    // depth. The sustain comes from the pool's own curve, whereas the pitch envelope below uses
    // scaledLevel.
    setEnvelope(p.filterEnvelope, t, scaledLevel(b(kFilterLevels), filterDepth), levelCurve(2 * filterDepth),
                filterSustainLevel(t, b(kFilterLevels + 1), filterDepth), b(kFilterTimes),
                b(kFilterTimes + 1));
    const int pitchDepth = b(kPitchDepth);
    setEnvelope(p.pitchEnvelope, t, scaledLevel(b(kPitchLevels), pitchDepth), levelCurve(2 * pitchDepth),
                scaledLevel(b(kPitchLevels + 1), pitchDepth), b(kPitchTimes), b(kPitchTimes + 1));

    p.lfo.phase = kLfoStartPhase;
    // The LFO rests until its delay is over and then takes rateAfterDelay. Modulation does not
    // shorten the delay in this pool.
    p.lfo.rate = 0;
    p.lfo.rateAfterDelay = t.lfoRate[at(b(kLfoRate))];
    p.lfo.delay = t.ticks[at(b(kLfoDelay))];
    setDepths(p.lfo, region, t, modulation, pool.variant.setup);
}

// A silent oscillator has nothing to fade, so its pending count is left alone. Otherwise pending
// receives the fade length in samples, and the amplitude of the current set heads for 0 at the
// steal rate.
void stealFade(OscillatorB& oscillator) {
    std::lock_guard lock(oscillator.lock);
    if (!(oscillator.state & kOscSounding)) return;
    oscillator.pending = kStealFadeSamplesB;
    EnvelopeState& amplitude = oscillator.currentSet().amplitudeEnvelope;
    amplitude.target = 0;
    amplitude.rate = kStealFadeRate;
    oscillator.state &= static_cast<std::uint8_t>(~kOscAttack);
}

void releaseVoice(VoicePoolB& pool, OscillatorB& oscillator, const RegionB& region) {
    const PoolTables& t = *pool.tables;
    auto b = [&](int offset) { return byteAt(region, offset); };
    auto share = [&](int timeByte) { return t.earlyRelease[at(timeByte)]; };

    std::lock_guard lock(oscillator.lock);
    if (oscillator.state == 0) return;
    VoiceParamsB& p = oscillator.workingSet();
    const int pitchDepth = b(kPitchDepth);
    const int filterDepth = b(kFilterDepth);

    // Before the first block the envelopes still sit at their start levels. Each is moved along
    // its attack by the share for its attack time, so the release begins from a plausible level.
    if (!(oscillator.state & kOscRendered)) {
        p.amplitudeEnvelope.level =
            earlyLevel(gainCurve(b(kAmplitudeLevels)), gainCurve(127), share(b(kAmplitudeTimes)));
        p.pitchEnvelope.level = earlyLevel(scaledLevel(b(kPitchLevels), pitchDepth),
                                           levelCurve(2 * pitchDepth), share(b(kPitchTimes)));
        p.filterEnvelope.level = earlyLevel(scaledLevel(b(kFilterLevels), filterDepth),
                                            levelCurve(2 * filterDepth), share(b(kFilterTimes)));
    }
    oscillator.state &= static_cast<std::uint8_t>(~kOscAttack);

    // All three envelopes get a counter of -1 in place of a tick count. The queued nextTarget and
    // nextRate are not cleared.
    p.amplitudeEnvelope.counter = -1;
    p.amplitudeEnvelope.target = static_cast<std::int16_t>(gainCurve(0));
    p.amplitudeEnvelope.rate = t.rates[at(b(kAmplitudeTimes + 2))];
    p.filterEnvelope.counter = -1;
    // The third level byte is the release target of the filter and pitch envelopes; the amplitude
    // always goes to gainCurve(0).
    p.filterEnvelope.target = static_cast<std::int16_t>(scaledLevel(b(kFilterLevels + 2), filterDepth));
    p.filterEnvelope.rate = t.rates[at(b(kFilterTimes + 2))];
    p.pitchEnvelope.counter = -1;
    p.pitchEnvelope.target = static_cast<std::int16_t>(scaledLevel(b(kPitchLevels + 2), pitchDepth));
    p.pitchEnvelope.rate = t.rates[at(b(kPitchTimes + 2))];

    oscillator.state |= kOscReleased;
}

// A silenced voice ends its steal fade too, so that its next note starts clean.
void stopVoice(OscillatorB& oscillator) {
    std::lock_guard lock(oscillator.lock);
    if (oscillator.state != 0) oscillator.state = 0;
    oscillator.pending = 0;
}

// Uses the same product as setupVoice, so equal arguments give equal gains. A released voice still
// follows gain changes.
void updateGains(VoicePoolB& pool, OscillatorB& oscillator, const RegionB& region, int gainLeft,
                 int gainRight) {
    const int output = gainCurve(byteAt(region, kOutputGain));
    std::lock_guard lock(oscillator.lock);
    if (oscillator.state == 0) return;
    VoiceParamsB& p = oscillator.workingSet();
    p.gainLeft = static_cast<std::int16_t>((output * gainLeft) >> 15);
    p.gainRight = static_cast<std::int16_t>((output * gainRight) >> 15);
}

void updatePitch(VoicePoolB& pool, OscillatorB& oscillator, const RegionB& region, int key,
                 std::int32_t pitchOffset) {
    if (!region.sample) return;
    std::lock_guard lock(oscillator.lock);
    // A released note keeps the increment it had at release, so later pitch changes do not bend
    // its tail.
    if (oscillator.state == 0 || (oscillator.state & kOscReleased)) return;
    oscillator.workingSet().increment = static_cast<std::int32_t>(
        pitchIncrement(*pool.tables, region.sample->rootRate, regionPitch(region, key, pitchOffset)));
}

// Rewrites the depths from the region bytes plus the given modulation, so calls replace each other
// instead of adding up. Phase, rate and delay run on undisturbed.
void updateModulation(VoicePoolB& pool, OscillatorB& oscillator, const RegionB& region, int modulation) {
    std::lock_guard lock(oscillator.lock);
    if (oscillator.state == 0) return;
    setDepths(oscillator.workingSet().lfo, region, *pool.tables, modulation, pool.variant.setup);
}

}  // namespace kel::synth::engine
