// Voice operations of pool A: two parameter sets per oscillator, three envelopes, two LFOs
// and a two-stage state-variable filter.

#include <algorithm>

#include "synthengine/VoiceSetup.h"

namespace kel::synth::engine {

namespace {

// Turns the parameter bytes of a region into the working parameter set of an oscillator, and
// adjusts that set while the note plays. Bytes pass through curves and the pool's tables to become
// levels, rates, tick counts and filter coefficients. setupVoice fills the whole set; release and
// the gain, pitch and modulation updates then rewrite parts of it, and do nothing while the
// oscillator state is 0. Every operation holds the oscillator's lock while it touches state,
// pending marks or parameters. A steal calls for stealFade before setupVoice, because stealFade
// overwrites the pending marks that setupVoice adds to.
constexpr std::int64_t kSetupSemitone = 65536;

struct RegionReader {
    const RegionA& region;
    const RegionLayoutA& layout;

    int operator()(int offset) const { return region.bytes[static_cast<std::size_t>(offset)]; }
};

// Puts a level into the top 16 bits, which leaves 16 fraction bits below the resolution of the
// targets. Shifting as unsigned keeps negative levels well defined: -1 becomes 0xFFFF0000, which
// reads back as -65536.
std::int32_t upperHalf(int level) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(level) << 16);
}

// Loads the running segment from the first time and queues the second. Ticks and rate of a segment
// must come from the same index, since together they describe one ramp; both times pass through
// timeIndex before they touch a table.
void setSegments(EnvelopeState& envelope, const PoolTables& tables, int first, int second) {
    first = timeIndex(first);
    second = timeIndex(second);
    envelope.counter = tables.ticks[static_cast<std::size_t>(first)];
    envelope.rate = tables.rates[static_cast<std::size_t>(first)];
    envelope.nextCounter = tables.ticks[static_cast<std::size_t>(second)];
    envelope.nextRate = tables.rates[static_cast<std::size_t>(second)];
    envelope.segment = 0;
}

void setLevels(EnvelopeState& envelope, int start, int target, int nextTarget) {
    envelope.level = upperHalf(start);
    envelope.target = static_cast<std::int16_t>(target);
    envelope.nextTarget = static_cast<std::int16_t>(nextTarget);
}

// A level index of an envelope scaled by its depth (1/32 per step).
int scaledLevel(int level, int depth) {
    return levelCurve((level * depth) >> 5);
}

// The level an envelope has reached when it is released before its first block.
std::int32_t earlyLevel(int start, int peak, int share) {
    return static_cast<std::int32_t>(2 *
                                     (std::int64_t{start} * 32768 + std::int64_t{share} * (peak - start)));
}

// Pitch in 1/65536 semitone. Key scaling counts 1/32 semitone per key away from the root, and fine
// tune 1/256 semitone per step. With root 60, scaling 16, key 64 and no other offsets, the sum is
// 60 + 4 * 16 / 32 = 62 semitones; scaling 32 would give 64.
std::int64_t regionPitch(const RegionReader& b, int key, std::int32_t pitchOffset) {
    const RegionLayoutA& l = b.layout;
    return kSetupSemitone * (b(l.transpose) + b(l.rootKey)) +
           std::int64_t{2048} * b(l.keyScaling) * (key - b(l.rootKey)) + 256 * b(l.fineTune) + pitchOffset;
}

// Depth indices of one LFO; `routing` has bit 0 for pitch, 1 for filter, 2 for amplitude.
void setDepths(LfoState& lfo, const RegionReader& b, const PoolTables& tables, int group, int routing,
               int modulation, bool dls) {
    // Modulation raises only the destinations routed to this LFO, and the sum stops at 127: a byte
    // of 100 with modulation 40 is looked up as 127. An unrouted destination keeps the region's
    // own depth.
    auto index = [&](int offset, int bit) {
        int value = b(group + offset);
        if (routing & bit) value = std::min(value + modulation, 127);
        return static_cast<std::size_t>(depthIndex(value));
    };
    // Only the pitch depth has a separate DLS table; amplitude and filter share modulationDepth in
    // both cases.
    const DepthPair& pitch = dls ? tables.pitchDepthDls : tables.pitchDepth;
    const std::size_t p = index(kLfoGroupPitchDepth, 1);
    const std::size_t f = index(kLfoGroupFilterDepth, 2);
    const std::size_t a = index(kLfoGroupAmplitudeDepth, 4);
    lfo.pitchPositive = pitch.positive[p];
    lfo.pitchNegative = pitch.negative[p];
    lfo.amplitudePositive = tables.modulationDepth.positive[a];
    lfo.amplitudeNegative = tables.modulationDepth.negative[a];
    lfo.filterPositive = tables.modulationDepth.positive[f];
    lfo.filterNegative = tables.modulationDepth.negative[f];
}

// The first LFO has its routing in the high half of the byte and the second in the low half, with
// the top bit of each half dropped. 0x52 gives the first LFO 5, pitch and amplitude, and the
// second 2, filter.
int lfoRouting(const RegionReader& b, int lfo) {
    const int flags = static_cast<std::uint8_t>(b(b.layout.routing));
    return lfo == 0 ? (flags >> 4) & 7 : flags & 7;
}

// Reads p.dls from the set itself, so that field must be written before this runs. It leaves
// phase, rate and delay alone, which lets updateModulation call it on a running LFO.
void setDepths(VoiceParamsA& p, const RegionReader& b, const PoolTables& tables, int modulation) {
    setDepths(p.lfo1, b, tables, b.layout.lfo1, lfoRouting(b, 0), modulation, p.dls != 0);
    setDepths(p.lfo2, b, tables, b.layout.lfo2, lfoRouting(b, 1), modulation, p.dls != 0);
}

void setLfo(LfoState& lfo, const RegionReader& b, const PoolTables& tables, int group, int routing,
            int modulation, bool dls) {
    const auto& rates = dls ? tables.lfoRateDls : tables.lfoRate;
    lfo.phase = kLfoStartPhase;
    // The LFO stands still during its delay; the real rate waits in rateAfterDelay.
    lfo.rate = 0;
    lfo.rateAfterDelay = rates[static_cast<std::size_t>(timeIndex(b(group + kLfoGroupRate)))];
    lfo.delay = tables.ticks[static_cast<std::size_t>(timeIndex(b(group + kLfoGroupDelay)))];
    lfo.waveform = static_cast<std::int16_t>(b(group + kLfoGroupWaveform));
    // A note that starts with modulation already applied skips the delay if the LFO is routed
    // anywhere. This is decided at set-up only: modulation that arrives later changes the depths
    // but does not shorten a delay.
    if (modulation != 0 && routing != 0) {
        lfo.rate = lfo.rateAfterDelay;
        lfo.delay = 0;
    }
}

// Cutoff base and damping interpolated between note columns at 1/32 note.
void setFilter(VoiceParamsA& p, const RegionReader& b, const PoolTables& tables, int key) {
    const RegionLayoutA& l = b.layout;
    // The resonance byte selects the table row, so it is clamped to keep the lookup inside the
    // tables.
    const auto row = static_cast<std::size_t>(std::clamp(b(l.resonance), 0, kFilterRows - 1));
    const auto& cutoff = tables.cutoff[row];
    const auto& damping = tables.damping[row];
    p.cutoffMinimum = cutoff.front();
    p.cutoffMaximum = cutoff.back();
    // u is the tracked cutoff in 1/32 note. With cutoff 60, amount 16 and a key 12 above the
    // centre, u = 192 + 1920 = 2112, which is note 66. An amount of 32 follows the key one to one.
    const int u = b(l.keyTrackAmount) * (key - b(l.keyTrackCentre)) + b(l.cutoff) * 32;
    if (u < kFilterLowNote * 32) {
        p.cutoffBase = cutoff.front();
        p.damping = damping.front();
    } else if (u <= kFilterHighNote * 32) {
        // For u = 2120 the whole note is 66 and w is 8, so the result takes 24/32 of that note's
        // column and 8/32 of the next one.
        const auto column = static_cast<std::size_t>((u >> 5) - kFilterLowNote);
        const int w = u & 31;
        // At the top note w is 0 and the column after it does not exist.
        auto blend = [&](const auto& entries) {
            if (w == 0) return entries[column];
            return static_cast<std::int16_t>((w * entries[column + 1] + (32 - w) * entries[column]) >> 5);
        };
        p.cutoffBase = blend(cutoff);
        p.damping = blend(damping);
    } else {
        p.cutoffBase = cutoff.back();
        p.damping = damping.back();
    }
    // Clears the filter memory, so the new note does not start with the tail of an earlier one.
    p.band1 = p.low1 = p.band2 = p.low2 = p.high = p.input = 0;
    // Both stages take the same output tap. Mode 0 and any unlisted value select the input tap.
    switch (b(l.filterMode)) {
        case 1:
            p.stage1Output = p.stage2Output = FilterTap::Low;
            break;
        case 2:
            p.stage1Output = p.stage2Output = FilterTap::High;
            break;
        case 3:
            p.stage1Output = p.stage2Output = FilterTap::Band;
            break;
        default:
            p.stage1Output = p.stage2Output = FilterTap::Input;
            break;
    }
}

}  // namespace

// A region without a sample returns before the lock and leaves the oscillator untouched, including
// whatever it is playing.
void setupVoice(VoicePoolA& pool, OscillatorA& oscillator, const RegionA& region, int key, int velocity,
                int gainLeft, int gainRight, std::int32_t pitchOffset, int modulation, DlsRegion dls) {
    if (!region.sample) return;
    const SampleA& sample = *region.sample;
    const PoolTables& t = *pool.tables;
    const RegionReader b{region, *pool.rom->layout};
    const RegionLayoutA& l = b.layout;
    const bool isDls = dls == DlsRegion::Yes;

    std::lock_guard lock(oscillator.lock);
    VoiceParamsA& p = oscillator.workingSet();
    oscillator.level = kLevelFull;
    oscillator.state = kOscSetUp;
    // Stored in the set because releaseVoice and updateModulation are not told the region type and
    // read it back from here.
    p.dls = isDls ? 1 : 0;

    p.data = sample.data;
    p.loopStart = sample.loopStart;
    p.loopEnd = sample.loopEnd;
    p.format = sample.format;
    // The velocity offset may not start the note outside the sample.
    p.position = std::max(b(l.velocityOffset) * 64 * (127 - velocity) * 32, 0);
    if (p.position >= p.loopEnd) p.position = p.loopStart;
    p.increment =
        static_cast<std::int32_t>(pitchIncrement(t, sample.rootRate, regionPitch(b, key, pitchOffset)));

    setFilter(p, b, t, key);

    const int ampAttack = b(l.amplitudeTimes);
    const int ampDecay = b(l.amplitudeTimes + 1);
    setLevels(p.amplitudeEnvelope, gainCurve(b(l.amplitudeLevels)), gainCurve(b(l.amplitudeLevels + 1)),
              gainCurve(b(l.amplitudeLevels + 2)));
    // In DLS regions velocity rescales the attack and the key rescales the decay. Other regions
    // use both time bytes directly.
    if (isDls)
        setSegments(p.amplitudeEnvelope, t,
                    rescaleDlsTime(t, ampAttack, velocity, b(l.velocityToAmplitudeAttack)),
                    rescaleDlsTime(t, ampDecay, key, b(l.keyToAmplitudeDecay)));
    else
        setSegments(p.amplitudeEnvelope, t, ampAttack, ampDecay);

    // The channel gains are fractions of 32768: a curve value of 20000 with gainLeft 16384 stores
    // 10000. updateGains must keep the same formula, or the first gain change would make the
    // volume jump.
    p.gainLeft = static_cast<std::int16_t>((gainCurve(b(l.outputGain)) * gainLeft) >> 15);
    p.gainRight = static_cast<std::int16_t>((gainCurve(b(l.outputGain)) * gainRight) >> 15);

    const int pitchDepth = b(l.pitchDepth);
    setLevels(p.pitchEnvelope, scaledLevel(b(l.pitchLevels), pitchDepth),
              scaledLevel(b(l.pitchLevels + 1), pitchDepth), scaledLevel(b(l.pitchLevels + 2), pitchDepth));
    const int pitchAttack = b(l.pitchTimes);
    const int pitchDecay = b(l.pitchTimes + 1);
    if (isDls)
        setSegments(p.pitchEnvelope, t, rescaleDlsTime(t, pitchAttack, velocity, b(l.velocityToPitchAttack)),
                    rescaleDlsTime(t, pitchDecay, key, b(l.keyToPitchDecay)));
    else
        setSegments(p.pitchEnvelope, t, pitchAttack, pitchDecay);

    if (isDls) {
        // DLS regions hold time scalings in the filter-envelope bytes: the envelope stays neutral.
        setLevels(p.filterEnvelope, levelCurve(0), levelCurve(0), levelCurve(0));
        setSegments(p.filterEnvelope, t, 0, 0);
    } else {
        const int filterDepth = b(l.filterDepth);
        setLevels(p.filterEnvelope, scaledLevel(b(l.filterLevels), filterDepth),
                  scaledLevel(b(l.filterLevels + 1), filterDepth),
                  scaledLevel(b(l.filterLevels + 2), filterDepth));
        setSegments(p.filterEnvelope, t, b(l.filterTimes), b(l.filterTimes + 1));
    }

    setLfo(p.lfo1, b, t, l.lfo1, lfoRouting(b, 0), modulation, isDls);
    setLfo(p.lfo2, b, t, l.lfo2, lfoRouting(b, 1), modulation, isDls);
    // Completes the two LFOs, as setLfo writes only their timing and waveform. It depends on p.dls
    // being set above.
    setDepths(p, b, t, modulation);

    // Pending is nonzero when stealFade ran first; the extra mark records that the new note's
    // parameters are in place. Without a steal, pending stays 0.
    if (oscillator.pending != 0) oscillator.pending |= kPendingWritten;
}

// Marks a new note as pending even when the oscillator is silent, and starts the fade only when it
// is sounding. The assignment discards earlier marks, so a kPendingWritten set before this call is
// lost.
void stealFade(OscillatorA& oscillator) {
    std::lock_guard lock(oscillator.lock);
    oscillator.pending = kPendingNewNote;
    if (oscillator.state & kOscSounding) {
        // The fade goes into currentSet, while setupVoice writes the new note through workingSet.
        EnvelopeState& amplitude = oscillator.currentSet().amplitudeEnvelope;
        amplitude.rate = kStealFadeRate;
        amplitude.target = 0;
        // Replaces the time the interrupted segment had left.
        amplitude.counter = 1;
        oscillator.state &= static_cast<std::uint8_t>(~kOscAttack);
        oscillator.pending |= kPendingWasSounding;
    }
}

void releaseVoice(VoicePoolA& pool, OscillatorA& oscillator, const RegionA& region) {
    const PoolTables& t = *pool.tables;
    const RegionReader b{region, *pool.rom->layout};
    const RegionLayoutA& l = b.layout;
    auto share = [&](int timeByte) { return t.earlyRelease[static_cast<std::size_t>(timeIndex(timeByte))]; };
    auto rate = [&](int timeByte) { return t.rates[static_cast<std::size_t>(timeIndex(timeByte))]; };

    std::lock_guard lock(oscillator.lock);
    if (oscillator.state == 0) return;
    VoiceParamsA& p = oscillator.workingSet();
    const bool dls = p.dls != 0;
    const int pitchDepth = b(l.pitchDepth);
    const int filterDepth = b(l.filterDepth);

    // No block has been rendered yet, so the levels still hold their start values. They are moved
    // to where the attack would have come by now; otherwise a very short note would be released
    // from its start level and could be lost.
    if (!(oscillator.state & kOscRendered)) {
        const int start = gainCurve(b(l.amplitudeLevels));
        p.amplitudeEnvelope.level = earlyLevel(start, gainCurve(127), share(b(l.amplitudeTimes)));
        p.pitchEnvelope.level = earlyLevel(scaledLevel(b(l.pitchLevels), pitchDepth),
                                           levelCurve(2 * pitchDepth), share(b(l.pitchTimes)));
        // In DLS regions these bytes are time scalings, not levels, so the envelope keeps the
        // neutral level from set-up.
        if (!dls)
            p.filterEnvelope.level = earlyLevel(scaledLevel(b(l.filterLevels), filterDepth),
                                                levelCurve(2 * filterDepth), share(b(l.filterTimes)));
    }
    oscillator.state &= static_cast<std::uint8_t>(~kOscAttack);
    // Release switches to the sample's second pair of loop bounds without moving the play
    // position. Without a sample the old bounds remain.
    if (region.sample) {
        p.loopStart = region.sample->releaseLoopStart;
        p.loopEnd = region.sample->releaseLoopEnd;
    }

    EnvelopeState& amplitude = p.amplitudeEnvelope;
    amplitude.counter = -1;
    amplitude.target = static_cast<std::int16_t>(gainCurve(0));
    // A release byte of 0 or below is looked up as 1. The filter and pitch releases have no such
    // floor.
    amplitude.rate = rate(std::max(b(l.amplitudeTimes + 2), 1));
    amplitude.segment = kSegmentRelease;

    EnvelopeState& filter = p.filterEnvelope;
    filter.counter = -1;
    // The fourth level byte is the release target; set-up used the first three as start, target
    // and next target. DLS regions stay at the neutral level.
    filter.target =
        static_cast<std::int16_t>(dls ? levelCurve(0) : scaledLevel(b(l.filterLevels + 3), filterDepth));
    filter.rate = rate(b(l.filterTimes + 2));
    filter.segment = kSegmentRelease;

    EnvelopeState& pitch = p.pitchEnvelope;
    pitch.counter = -1;
    pitch.target = static_cast<std::int16_t>(scaledLevel(b(l.pitchLevels + 3), pitchDepth));
    pitch.rate = rate(b(l.pitchTimes + 2));
    pitch.segment = kSegmentRelease;

    // From here on updatePitch ignores the voice, while gain and modulation updates still reach
    // it.
    oscillator.state |= kOscReleased;
}

// A silenced voice has nothing pending either: a note that waited for its first block must
// not come back when the block ends.
void stopVoice(OscillatorA& oscillator) {
    std::lock_guard lock(oscillator.lock);
    if (oscillator.state != 0) oscillator.state = 0;
    oscillator.pending = 0;
}

// Recomputes both gains from the region, so the arguments are absolute values and repeated calls
// do not build up. Released voices are updated too.
void updateGains(VoicePoolA& pool, OscillatorA& oscillator, const RegionA& region, int gainLeft,
                 int gainRight) {
    const int output = gainCurve(region.bytes[pool.rom->layout->outputGain]);
    std::lock_guard lock(oscillator.lock);
    if (oscillator.state == 0) return;
    VoiceParamsA& p = oscillator.workingSet();
    p.gainLeft = static_cast<std::int16_t>((output * gainLeft) >> 15);
    p.gainRight = static_cast<std::int16_t>((output * gainRight) >> 15);
}

// The increment is derived afresh from key and offset, so pitchOffset is the total offset, not a
// change. The key should be the one given to setupVoice, or the note moves to another pitch.
void updatePitch(VoicePoolA& pool, OscillatorA& oscillator, const RegionA& region, int key,
                 std::int32_t pitchOffset) {
    if (!region.sample) return;
    const RegionReader b{region, *pool.rom->layout};
    std::lock_guard lock(oscillator.lock);
    if (oscillator.state == 0 || (oscillator.state & kOscReleased)) return;
    oscillator.workingSet().increment = static_cast<std::int32_t>(
        pitchIncrement(*pool.tables, region.sample->rootRate, regionPitch(b, key, pitchOffset)));
}

// Modulation is added to the region's own depth bytes each time, so passing 0 restores the
// unmodulated depths.
void updateModulation(VoicePoolA& pool, OscillatorA& oscillator, const RegionA& region, int modulation) {
    const RegionReader b{region, *pool.rom->layout};
    std::lock_guard lock(oscillator.lock);
    if (oscillator.state == 0) return;
    setDepths(oscillator.workingSet(), b, *pool.tables, modulation);
}

}  // namespace kel::synth::engine
