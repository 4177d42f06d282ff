// Pool A voices: two LFOs, three envelopes with four control ticks per block, linear
// interpolation of 8- or 16-bit samples and two state-variable filter stages.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "FilterA.h"
#include "FilterBatch.h"
#include "FixedPoint.h"
#include "LfoA.h"
#include "RenderStages.h"
#include "SampleInterpolation.h"
#include "VoiceRender.h"
#include "VoiceRenderCommon.h"

namespace kel::synth::engine {

namespace {

constexpr int kControlParts = 4;
constexpr int kNoSteal = -1;

void lfoTick(LfoState& lfo) {
    if (lfo.delay < 0) return;
    if (--lfo.delay == 0) lfo.rate = lfo.rateAfterDelay;
}

// Answers whether the first segment ended.
bool envelopeTick(EnvelopeState& e) {
    if (e.counter < 0) return false;
    if (--e.counter != 0 || e.segment != 0) return false;
    e.counter = e.nextCounter;
    e.rate = e.nextRate;
    e.target = e.nextTarget;
    e.segment = 1;
    return true;
}

void controlTick(VoiceParamsA& p, std::uint8_t& state) {
    lfoTick(p.lfo1);
    lfoTick(p.lfo2);
    envelopeTick(p.pitchEnvelope);
    if (envelopeTick(p.amplitudeEnvelope)) state &= static_cast<std::uint8_t>(~kOscAttack);
    envelopeTick(p.filterEnvelope);
}

bool lfoHasDepth(const LfoState& lfo) {
    return (lfo.pitchPositive | lfo.pitchNegative | lfo.amplitudePositive | lfo.amplitudeNegative |
            lfo.filterPositive | lfo.filterNegative) != 0;
}

// The parts of the per-sample pipeline that both paths below share.

template <int kFormat>
inline std::int32_t interpolate(const void* data, std::int32_t position) {
    if constexpr (kFormat == kSampleFormat8)
        return interpolateLinear(static_cast<const std::int8_t*>(data), position);
    else if constexpr (kFormat == kSampleFormat16)
        return interpolateLinear(static_cast<const std::int16_t*>(data), position);
    else
        return 0;
}

// Moves the position by one step (from stepOf). Answers false when a sample without a loop
// has run out; any other wraps into its loop and stays inside it.
inline bool advance(std::int64_t& position, std::int32_t step, std::int64_t loopStart, std::int64_t loopEnd) {
    position += step;
    if (position < loopEnd) return true;
    if (loopEnd == loopStart) return false;
    position = position - loopEnd + loopStart;
    if (position > loopEnd) position = loopStart;
    return true;
}

struct Filter : FilterStateA {
    std::int32_t damping = 0;
    FilterTap stage1 = FilterTap::Input, stage2 = FilterTap::Input;

    Filter() = default;
    explicit Filter(const VoiceParamsA& p)
        : FilterStateA{p.low1, p.band1, p.low2, p.band2, p.high, p.input},
          damping(p.damping),
          stage1(p.stage1Output),
          stage2(p.stage2Output) {}

    void toLane(FilterLanes& lanes, std::size_t k) const {
        lanes.low1[k] = low1;
        lanes.band1[k] = band1;
        lanes.low2[k] = low2;
        lanes.band2[k] = band2;
        lanes.high[k] = high;
        lanes.input[k] = input;
        lanes.damping[k] = damping;
        lanes.stage1[k] = static_cast<std::uint8_t>(stage1);
        lanes.stage2[k] = static_cast<std::uint8_t>(stage2);
    }

    void fromLane(const FilterLanes& lanes, std::size_t k) {
        low1 = lanes.low1[k];
        band1 = lanes.band1[k];
        low2 = lanes.low2[k];
        band2 = lanes.band2[k];
        high = lanes.high[k];
        input = lanes.input[k];
    }

    void store(VoiceParamsA& p) const {
        p.low1 = low1;
        p.band1 = band1;
        p.low2 = low2;
        p.band2 = band2;
        p.high = high;
        p.input = input;
    }

    std::int32_t run(std::int32_t x, std::int32_t cutoff) {
        return FilterStateA::run(x, cutoff, damping, stage1, stage2);
    }
};

using FilterChunk = void (*)(Filter&, const std::int32_t*, std::int32_t*, int);

template <FilterTap kStage1, FilterTap kStage2>
void filterChunkWith(Filter& filter, const std::int32_t* cutoff, std::int32_t* x, int count) {
    filter.runChunk<2, kStage1, kStage2>(cutoff, filter.damping, x, count);
}

// By stage-1 output and stage-2 output.
template <std::size_t... kIndex>
constexpr std::array<FilterChunk, sizeof...(kIndex)> filterChunks(std::index_sequence<kIndex...>) {
    return {&filterChunkWith<static_cast<FilterTap>(kIndex / 4), static_cast<FilterTap>(kIndex % 4)>...};
}

constexpr auto kFilterChunks = filterChunks(std::make_index_sequence<16>{});

// The filter over x in place, with a cutoff for each sample.
void filterChunk(Filter& filter, const std::int32_t* cutoff, std::int32_t* x, int count) {
    kFilterChunks[static_cast<std::size_t>(filter.stage1) * 4 + static_cast<std::size_t>(filter.stage2)](
        filter, cutoff, x, count);
}

inline std::int32_t cutoffOf(const VoiceParamsA& p, std::int32_t factor1, std::int32_t factor2,
                             std::int32_t level) {
    return std::clamp(scale13(scale13(scale13(p.cutoffBase, factor1), factor2), level),
                      std::int32_t{p.cutoffMinimum}, std::int32_t{p.cutoffMaximum});
}

// The position never moves backwards, whatever depths the tables hold.
inline std::int32_t stepOf(const VoiceParamsA& p, std::int32_t factor1, std::int32_t factor2,
                           std::int32_t level) {
    return std::max(scale13(scale13(scale13(p.increment, factor1), factor2), level), 0);
}

inline std::int32_t shaped(std::int32_t y, std::int32_t factor1, std::int32_t factor2) {
    return wrapShiftLeft(mul15(mul15(y, factor1), factor2), 2);
}

// Every stage on every sample, in the order of the pipeline: the reference for the fast path.
template <int kFormat>
SpanEnd renderReference(VoiceParamsA& p, std::int32_t* out, int begin, int end) {
    std::int64_t position = p.position;
    Filter filter(p);
    for (int n = begin; n < end; ++n) {
        const std::int32_t w1 = lfoStep(p.lfo1);
        const std::int32_t w2 = lfoStep(p.lfo2);
        const std::int32_t pitchLevel = p.pitchEnvelope.level >> 16;
        const std::int32_t filterLevel = p.filterEnvelope.level >> 16;
        const std::int32_t amplitudeLevel = p.amplitudeEnvelope.level >> 16;
        envelopeStep(p.pitchEnvelope);
        envelopeStep(p.amplitudeEnvelope);
        envelopeStep(p.filterEnvelope);
        const std::int32_t x = interpolate<kFormat>(p.data, static_cast<std::int32_t>(position));
        const bool playing =
            advance(position,
                    stepOf(p, depthFactor(p.lfo1.pitchPositive, p.lfo1.pitchNegative, w1),
                           depthFactor(p.lfo2.pitchPositive, p.lfo2.pitchNegative, w2), pitchLevel),
                    p.loopStart, p.loopEnd);
        const std::int32_t cutoff =
            cutoffOf(p, depthFactor(p.lfo1.filterPositive, p.lfo1.filterNegative, w1),
                     depthFactor(p.lfo2.filterPositive, p.lfo2.filterNegative, w2), filterLevel);
        const std::int32_t y = filter.run(x, cutoff);
        const std::int32_t a = shaped(y, depthFactor(p.lfo1.amplitudePositive, p.lfo1.amplitudeNegative, w1),
                                      depthFactor(p.lfo2.amplitudePositive, p.lfo2.amplitudeNegative, w2));
        mixSample(out, n, a, (p.gainLeft * amplitudeLevel) >> 15, (p.gainRight * amplitudeLevel) >> 15);
        if (!playing) {
            p.position = static_cast<std::int32_t>(position);
            filter.store(p);
            return {n + 1, true};
        }
    }
    p.position = static_cast<std::int32_t>(position);
    filter.store(p);
    return {end, false};
}

// The fast path works in chunks: first the control values of every sample of the chunk
// (LFOs, envelopes, and from them step, cutoff and gains), computing per sample only what
// moves, then the audio.
constexpr int kChunk = 128;
using ChunkValues = std::array<std::int32_t, kChunk>;

struct Controls {
    ChunkValues step, cutoff, amplitude1, amplitude2, amplitudeLevel, gainLeft, gainRight;
    bool amplitudeMoves = false;
    // Which envelopes move.
    EnvelopeMotion envelopes;
    // Whether each value changes within the chunk; a value that holds is in element 0 alone.
    bool stepVaries = false, cutoffVaries = false, gainsVary = false;
};

bool hasDepth(std::int16_t positive, std::int16_t negative) {
    return (positive | negative) != 0;
}

// `cache` holds walks that voices take alike.
void computeControls(VoiceParamsA& p, int count, bool filterOn, EnvelopeCache& cache,
                     const RenderStages& stages, Controls& c) {
    ChunkValues w1, w2;
    const bool lfo1 = lfoHasDepth(p.lfo1);
    const bool lfo2 = lfoHasDepth(p.lfo2);
    if (lfo1)
        lfoValues(p.lfo1, w1.data(), count);
    else
        lfoSkip(p.lfo1, count);
    if (lfo2)
        lfoValues(p.lfo2, w2.data(), count);
    else
        lfoSkip(p.lfo2, count);

    ChunkValues pitchLevel, filterLevel;
    c.envelopes =
        envelopeLevels(p, pitchLevel.data(), filterLevel.data(), c.amplitudeLevel.data(), count, cache);
    const bool pitchMoves = c.envelopes.pitch;
    const bool filterMoves = c.envelopes.filter;
    // Each value: its base, times each factor that is not 1.0 in the order of the pipeline.
    ChunkValues factor;
    const bool pitch1 = lfo1 && hasDepth(p.lfo1.pitchPositive, p.lfo1.pitchNegative);
    const bool pitch2 = lfo2 && hasDepth(p.lfo2.pitchPositive, p.lfo2.pitchNegative);
    c.stepVaries = pitch1 || pitch2 || pitchMoves;
    if (c.stepVaries) {
        std::fill_n(c.step.begin(), count, p.increment);
        if (pitch1)
            scaleByLfo(stages, c.step.data(), w1.data(), p.lfo1.pitchPositive, p.lfo1.pitchNegative,
                       factor.data(), count);
        if (pitch2)
            scaleByLfo(stages, c.step.data(), w2.data(), p.lfo2.pitchPositive, p.lfo2.pitchNegative,
                       factor.data(), count);
        scaleByEnvelope(stages, c.step.data(), pitchMoves, pitchLevel.data(), p.pitchEnvelope, count);
        // The position never moves backwards, whatever depths the tables hold.
        clampValues(c.step.data(), count, 0, std::numeric_limits<std::int32_t>::max());
    } else {
        c.step[0] = stepOf(p, kUnityFactor, kUnityFactor, p.pitchEnvelope.level >> 16);
    }

    if (filterOn) {
        const bool filter1 = lfo1 && hasDepth(p.lfo1.filterPositive, p.lfo1.filterNegative);
        const bool filter2 = lfo2 && hasDepth(p.lfo2.filterPositive, p.lfo2.filterNegative);
        c.cutoffVaries = filter1 || filter2 || filterMoves;
        if (c.cutoffVaries) {
            std::fill_n(c.cutoff.begin(), count, std::int32_t{p.cutoffBase});
            if (filter1)
                scaleByLfo(stages, c.cutoff.data(), w1.data(), p.lfo1.filterPositive, p.lfo1.filterNegative,
                           factor.data(), count);
            if (filter2)
                scaleByLfo(stages, c.cutoff.data(), w2.data(), p.lfo2.filterPositive, p.lfo2.filterNegative,
                           factor.data(), count);
            scaleByEnvelope(stages, c.cutoff.data(), filterMoves, filterLevel.data(), p.filterEnvelope,
                            count);
            clampValues(c.cutoff.data(), count, p.cutoffMinimum, p.cutoffMaximum);
        } else {
            c.cutoff[0] = cutoffOf(p, kUnityFactor, kUnityFactor, p.filterEnvelope.level >> 16);
        }
    }

    const bool amplitude1 = lfo1 && hasDepth(p.lfo1.amplitudePositive, p.lfo1.amplitudeNegative);
    const bool amplitude2 = lfo2 && hasDepth(p.lfo2.amplitudePositive, p.lfo2.amplitudeNegative);
    c.amplitudeMoves = amplitude1 || amplitude2;
    if (c.amplitudeMoves) {
        if (amplitude1)
            stages.depthFactors(w1.data(), p.lfo1.amplitudePositive, p.lfo1.amplitudeNegative,
                                c.amplitude1.data(), count);
        else
            std::fill_n(c.amplitude1.begin(), count, kUnityFactor);
        if (amplitude2)
            stages.depthFactors(w2.data(), p.lfo2.amplitudePositive, p.lfo2.amplitudeNegative,
                                c.amplitude2.data(), count);
        else
            std::fill_n(c.amplitude2.begin(), count, kUnityFactor);
    }
}

// The positions of a chunk and its samples at them; answers how many samples the voice plays.
int readSamples(VoiceParamsA& p, const Controls& c, const RenderStages& stages, std::int32_t* x, int count) {
    alignas(32) ChunkValues position;
    std::int64_t at = p.position;
    const std::int64_t loopStart = p.loopStart;
    const std::int64_t loopEnd = p.loopEnd;
    const int done = samplePositions(
        stages, at, c.step.data(), c.stepVaries, loopEnd, loopEnd - loopStart, position.data(), count,
        [&](std::int64_t& a, std::int32_t step) { return advance(a, step, loopStart, loopEnd); });
    p.position = static_cast<std::int32_t>(at);
    switch (p.format) {
        case kSampleFormat8:
            stages.linear8(static_cast<const std::int8_t*>(p.data), position.data(), x, done);
            break;
        case kSampleFormat16:
            stages.linear16(static_cast<const std::int16_t*>(p.data), position.data(), x, done);
            break;
        default:
            std::fill_n(x, done, 0);
            break;
    }
    return done;
}

constexpr int kMixShift = 2;  // the samples of pool A are mixed at four times their level

// The audio of a chunk of a voice without a filter (the batch takes those with one).
int renderAudio(VoiceParamsA& p, Controls& c, const RenderStages& stages, std::int32_t* out, int count) {
    alignas(32) ChunkValues x;
    const int done = readSamples(p, c, stages, x.data(), count);
    c.gainsVary = gainsOf(p, c.envelopes.amplitude, c.amplitudeLevel.data(), done, c.gainLeft.data(),
                          c.gainRight.data());
    scaleAndMix(stages, x.data(), c.amplitudeMoves, c.amplitude1.data(), c.amplitude2.data(), c.gainsVary,
                c.gainLeft.data(), c.gainRight.data(), kMixShift, out, done);
    return done;
}

// What the filter batch needs of pool A.
struct PoolAVoices {
    using Params = VoiceParamsA;
    using Filter = kel::synth::engine::Filter;

    static constexpr bool kSecondFactor = true;
    static constexpr int kMixShift = kel::synth::engine::kMixShift;

    static void filterAlone(Filter& filter, const std::int32_t* cutoff, std::int32_t* x, int count) {
        filterChunk(filter, cutoff, x, count);
    }
};

}  // namespace

class FilterBatchA : public FilterBatch<PoolAVoices> {};

namespace {

// renderAudio with the filter and what follows it left to the batch.
int renderAudioInto(FilterBatchA& batch, VoiceParamsA& p, Controls& c, const RenderStages& stages, int at,
                    int count) {
    auto& job = batch.jobFor(p, at, count);
    const auto offset = static_cast<std::size_t>(job.count);
    const int done = readSamples(p, c, stages, job.x.data() + offset, count);
    if (c.amplitudeMoves) {
        std::copy_n(c.amplitude1.begin(), done, job.amplitude1.begin() + offset);
        std::copy_n(c.amplitude2.begin(), done, job.amplitude2.begin() + offset);
    }
    job.add(p, c, at, done);
    return done;
}

SpanEnd renderFast(VoiceParamsA& p, std::int32_t* out, int begin, int end, const RenderStages& stages,
                   FilterBatchA& batch) {
    const bool filterOn = p.stage1Output != FilterTap::Input || p.stage2Output != FilterTap::Input;
    Controls controls;
    for (int chunk = begin; chunk < end; chunk += kChunk) {
        const int count = std::min(kChunk, end - chunk);
        // A voice that runs out early must leave its LFOs where that sample left them.
        const LfoState lfo1 = p.lfo1, lfo2 = p.lfo2;
        computeControls(p, count, filterOn, batch.envelopeCache(), stages, controls);
        const int done = filterOn ? renderAudioInto(batch, p, controls, stages, chunk, count)
                                  : renderAudio(p, controls, stages, out + 2 * chunk, count);
        if (done < count) {
            p.lfo1 = lfo1;
            p.lfo2 = lfo2;
            lfoSkip(p.lfo1, done);
            lfoSkip(p.lfo2, done);
            return {chunk + done, true};
        }
    }
    return {end, false};
}

SpanEnd renderStretch(VoiceParamsA& p, std::int32_t* out, int begin, int end, RenderPath path,
                      FilterBatchA* batch) {
    if (path != RenderPath::Full) return renderFast(p, out, begin, end, renderStages(path), *batch);
    switch (p.format) {
        case kSampleFormat8:
            return renderReference<kSampleFormat8>(p, out, begin, end);
        case kSampleFormat16:
            return renderReference<kSampleFormat16>(p, out, begin, end);
        default:
            return renderReference<0>(p, out, begin, end);
    }
}

// Samples [begin, end) of a block of `frames` frames, with a control tick after each quarter
// of the block that ends inside the range.
SpanEnd renderRange(VoiceParamsA& p, std::uint8_t& state, std::int32_t* out, int begin, int end, int frames,
                    RenderPath path, FilterBatchA* batch) {
    const int part = frames / kControlParts;
    for (int k = 0; k < kControlParts; ++k) {
        const int partBegin = k * part;
        const int partEnd = k + 1 == kControlParts ? frames : (k + 1) * part;
        const int from = std::max(begin, partBegin);
        const int to = std::min(end, partEnd);
        if (from < to) {
            const SpanEnd stretch = renderStretch(p, out, from, to, path, batch);
            if (stretch.ended) return stretch;
        }
        if (partEnd > begin && partEnd <= end) controlTick(p, state);
    }
    return {end, false};
}

void switchSet(OscillatorA& oscillator) {
    oscillator.selector = static_cast<std::int16_t>(~oscillator.selector);
    oscillator.state = kOscSetUp | kOscRendered;
    oscillator.pending = 0;
}

// One layer. `join` is the sample at which a new note starts when the node was stolen, or
// kNoSteal.
void renderLayer(OscillatorA& oscillator, std::int32_t* out, int frames, int join, RenderPath path,
                 FilterBatchA* batch) {
    if (oscillator.state == 0) return;
    int start = 0;
    if (oscillator.pending & kPendingNewNote) {
        if (oscillator.pending & kPendingWasSounding) {
            // The old note fades out on its own set before the new one takes over.
            oscillator.state |= kOscRendered;
            start = renderRange(oscillator.currentSet(), oscillator.state, out, 0, join, frames, path, batch)
                        .stop;
        } else if (join != kNoSteal) {
            start = join;
        } else {
            // A fresh note stays silent in its first block and sounds from the next.
            if (oscillator.pending & kPendingWritten) switchSet(oscillator);
            oscillator.pending = 0;
            reportLevel(oscillator);
            return;
        }
        if (!(oscillator.pending & kPendingWritten)) {
            // The new note has no part for this layer.
            oscillator.state = 0;
            oscillator.pending = 0;
            reportLevel(oscillator);
            return;
        }
        switchSet(oscillator);
    }
    oscillator.state |= kOscRendered;
    if (renderRange(oscillator.currentSet(), oscillator.state, out, start, frames, frames, path, batch).ended)
        oscillator.state = 0;
    reportLevel(oscillator);
}

}  // namespace

void renderNode(VoiceNodeA& node, std::span<std::int32_t> out, RenderPath path, FilterBatchA* batch) {
    const int frames = static_cast<int>(out.size() / 2);
    constexpr std::uint8_t kStolen = kPendingNewNote | kPendingWasSounding;
    bool stolen = false;
    for (const OscillatorA* oscillator : node.oscillator)
        if (oscillator->state != 0 && (oscillator->pending & kStolen) == kStolen) stolen = true;
    const int join = stolen ? std::min(kStealFadeSamplesA, frames) : kNoSteal;
    for (OscillatorA* oscillator : node.oscillator)
        renderLayer(*oscillator, out.data(), frames, join, path, batch);
}

void FilterBatchFree::operator()(FilterBatchA* batch) const {
    delete batch;
}

std::unique_ptr<FilterBatchA, FilterBatchFree> createFilterBatchA() {
    return std::unique_ptr<FilterBatchA, FilterBatchFree>(new (std::nothrow) FilterBatchA());
}

void startBatch(FilterBatchA& batch, std::span<std::int32_t> out, RenderPath path) {
    batch.start(out.data(), renderStages(path));
}

void finishBatch(FilterBatchA& batch) {
    batch.run();
}

}  // namespace kel::synth::engine
