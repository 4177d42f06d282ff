// Pool B voices: a triangle LFO, three envelopes with one control tick per block, the
// 4-point interpolation kernel over 8-bit samples and one state-variable filter stage.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <new>
#include <type_traits>

#include "FilterA.h"
#include "FilterBatch.h"
#include "RenderStages.h"
#include "SampleInterpolation.h"
#include "VoiceRender.h"
#include "VoiceRenderCommon.h"

namespace kel::synth::engine {

namespace {

enum FilterMode : std::int16_t { kNoFilter = 0, kLowPass = 1, kHighPass = 2, kBandPass = 3 };
// A mode is the first stage's output, in the filter and in the batch's lanes.
static_assert(kNoFilter == static_cast<int>(FilterTap::Input) &&
                  kLowPass == static_cast<int>(FilterTap::Low) &&
                  kHighPass == static_cast<int>(FilterTap::High) &&
                  kBandPass == static_cast<int>(FilterTap::Band),
              "pool B's filter modes are filter taps");
static_assert(kNoFilter == FilterLanes::kTapInput && kLowPass == FilterLanes::kTapLow &&
                  kHighPass == FilterLanes::kTapHigh && kBandPass == FilterLanes::kTapBand,
              "pool B's filter modes are the filter lanes' tap codes");

inline std::int32_t triangleStep(LfoState& lfo) {
    lfo.phase = wrapAdd(lfo.phase, lfo.rate);
    const std::int32_t h = std::max(lfo.phase >> 16, -32767);
    return 2 * std::abs(h) - 0x8000;
}

// Loads the next segment when the counter has run out, then counts down.
void countDown(EnvelopeState& e) {
    if (e.counter == 0) {
        e.rate = e.nextRate;
        e.target = e.nextTarget;
    }
    if (e.counter >= 0) --e.counter;
}

void controlTick(VoiceParamsB& p, std::uint8_t& state) {
    LfoState& lfo = p.lfo;
    if (lfo.delay == 0) lfo.rate = lfo.rateAfterDelay;
    if (lfo.delay >= 0) --lfo.delay;
    countDown(p.pitchEnvelope);
    countDown(p.filterEnvelope);
    if (state & kOscAttack) {
        if (p.amplitudeEnvelope.counter == 0) state &= static_cast<std::uint8_t>(~kOscAttack);
        countDown(p.amplitudeEnvelope);
    }
}

// The parts of the per-sample pipeline that both paths below share.

// Moves the position by one step (from stepOf); answers false when the voice ends at a loop
// shorter than the step (a one-shot has none).
inline bool advance(std::int64_t& position, std::int32_t step, std::int64_t loopEnd,
                    std::int64_t loopLength) {
    position += step;
    if (position < loopEnd) return true;
    if (loopLength < step) return false;
    position -= loopLength;
    return true;
}

// Pool B's filter is the first stage of pool A's, its mode that stage's output.
struct Filter : FilterStateA {
    std::int32_t damping = 0;
    std::int16_t mode = kNoFilter;

    Filter() = default;
    explicit Filter(const VoiceParamsB& p)
        : FilterStateA{p.low, p.band}, damping(p.damping), mode(p.filterMode) {}

    FilterTap output() const { return static_cast<FilterTap>(mode); }

    void toLane(FilterLanes& lanes, std::size_t k) const {
        lanes.low1[k] = low1;
        lanes.band1[k] = band1;
        lanes.damping[k] = damping;
        lanes.stage1[k] = static_cast<std::uint8_t>(mode);
        lanes.stages = 1;
    }

    void fromLane(const FilterLanes& lanes, std::size_t k) {
        low1 = lanes.low1[k];
        band1 = lanes.band1[k];
    }

    void store(VoiceParamsB& p) const {
        p.low = low1;
        p.band = band1;
    }

    std::int32_t run(std::int32_t x, std::int32_t cutoff) { return runFirst(x, cutoff, damping, output()); }
};

inline std::int32_t cutoffOf(const VoiceParamsB& p, std::int32_t factor, std::int32_t level) {
    return std::clamp(scale13(scale13(p.cutoff, factor), level), std::int32_t{p.cutoffMinimum},
                      std::int32_t{p.cutoffMaximum});
}

// The position never moves backwards, whatever depths the tables hold.
inline std::int32_t stepOf(const VoiceParamsB& p, std::int32_t factor, std::int32_t level) {
    return std::max(scale13(scale13(p.increment, factor), level), 0);
}

// Every stage on every sample, in the order of the pipeline: the reference for the fast path.
template <class Kernel>
SpanEnd renderReference(VoiceParamsB& p, std::int32_t* out, int begin, int end) {
    std::int64_t position = p.position;
    Filter filter(p);
    for (int n = begin; n < end; ++n) {
        const std::int32_t w = triangleStep(p.lfo);
        const std::int32_t pitchLevel = p.pitchEnvelope.level >> 16;
        const std::int32_t filterLevel = p.filterEnvelope.level >> 16;
        const std::int32_t amplitudeLevel = p.amplitudeEnvelope.level >> 16;
        envelopeStep(p.pitchEnvelope);
        envelopeStep(p.amplitudeEnvelope);
        envelopeStep(p.filterEnvelope);
        const std::int32_t x = Kernel::at(p.data, position);
        const bool playing =
            advance(position, stepOf(p, depthFactor(p.lfo.pitchPositive, p.lfo.pitchNegative, w), pitchLevel),
                    p.loopEnd, std::int64_t{p.loopEnd} - p.loopStart);
        const std::int32_t y = filter.run(
            x, cutoffOf(p, depthFactor(p.lfo.filterPositive, p.lfo.filterNegative, w), filterLevel));
        const std::int32_t a = mul15(y, depthFactor(p.lfo.amplitudePositive, p.lfo.amplitudeNegative, w));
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

// The fast path: the control values of a chunk first, computing per sample only what moves,
// then the audio (see the pool A render).
constexpr int kChunk = 320;  // a whole block of the 32000 Hz pool
using ChunkValues = std::array<std::int32_t, kChunk>;

struct Controls {
    ChunkValues step, cutoff, amplitude1, amplitudeLevel, gainLeft, gainRight;
    bool amplitudeMoves = false;
    // Which envelopes move.
    EnvelopeMotion envelopes;
    // Whether each value changes within the chunk; a value that holds is in element 0 alone.
    bool stepVaries = false, cutoffVaries = false, gainsVary = false;
};

bool hasDepth(std::int16_t positive, std::int16_t negative) {
    return (positive | negative) != 0;
}

bool lfoHasDepth(const LfoState& lfo) {
    return hasDepth(lfo.pitchPositive, lfo.pitchNegative) ||
           hasDepth(lfo.amplitudePositive, lfo.amplitudeNegative) ||
           hasDepth(lfo.filterPositive, lfo.filterNegative);
}

// `cache` holds walks that voices take alike.
void computeControls(VoiceParamsB& p, int count, bool filterOn, EnvelopeCache& cache,
                     const RenderStages& stages, Controls& c) {
    ChunkValues w;
    const LfoState& lfo = p.lfo;
    const bool lfoOn = lfoHasDepth(lfo);
    if (lfoOn) {
        for (int n = 0; n < count; ++n) w[static_cast<std::size_t>(n)] = triangleStep(p.lfo);
    } else {
        p.lfo.phase = wrapAdd(p.lfo.phase, static_cast<std::int32_t>(static_cast<std::uint32_t>(p.lfo.rate) *
                                                                     static_cast<std::uint32_t>(count)));
    }

    ChunkValues pitchLevel, filterLevel;
    c.envelopes =
        envelopeLevels(p, pitchLevel.data(), filterLevel.data(), c.amplitudeLevel.data(), count, cache);
    const bool pitchMoves = c.envelopes.pitch;
    const bool filterMoves = c.envelopes.filter;
    // Each value: its base, times each factor that is not 1.0 in the order of the pipeline.
    ChunkValues factor;
    const bool pitch = lfoOn && hasDepth(lfo.pitchPositive, lfo.pitchNegative);
    c.stepVaries = pitch || pitchMoves;
    if (c.stepVaries) {
        std::fill_n(c.step.begin(), count, p.increment);
        if (pitch)
            scaleByLfo(stages, c.step.data(), w.data(), lfo.pitchPositive, lfo.pitchNegative, factor.data(),
                       count);
        scaleByEnvelope(stages, c.step.data(), pitchMoves, pitchLevel.data(), p.pitchEnvelope, count);
        // The position never moves backwards, whatever depths the tables hold.
        clampValues(c.step.data(), count, 0, std::numeric_limits<std::int32_t>::max());
    } else {
        c.step[0] = stepOf(p, kUnityFactor, p.pitchEnvelope.level >> 16);
    }

    if (filterOn) {
        const bool filter = lfoOn && hasDepth(lfo.filterPositive, lfo.filterNegative);
        c.cutoffVaries = filter || filterMoves;
        if (c.cutoffVaries) {
            std::fill_n(c.cutoff.begin(), count, std::int32_t{p.cutoff});
            if (filter)
                scaleByLfo(stages, c.cutoff.data(), w.data(), lfo.filterPositive, lfo.filterNegative,
                           factor.data(), count);
            scaleByEnvelope(stages, c.cutoff.data(), filterMoves, filterLevel.data(), p.filterEnvelope,
                            count);
            clampValues(c.cutoff.data(), count, p.cutoffMinimum, p.cutoffMaximum);
        } else {
            c.cutoff[0] = cutoffOf(p, kUnityFactor, p.filterEnvelope.level >> 16);
        }
    }

    c.amplitudeMoves = lfoOn && hasDepth(lfo.amplitudePositive, lfo.amplitudeNegative);
    if (c.amplitudeMoves)
        stages.depthFactors(w.data(), lfo.amplitudePositive, lfo.amplitudeNegative, c.amplitude1.data(),
                            count);
}

// The filter over x in place, with a cutoff for each sample.
void filterChunk(Filter& filter, const std::int32_t* cutoff, std::int32_t* x, int count) {
    switch (filter.mode) {
        case kLowPass:
            return filter.runChunk<1, FilterTap::Low>(cutoff, filter.damping, x, count);
        case kHighPass:
            return filter.runChunk<1, FilterTap::High>(cutoff, filter.damping, x, count);
        case kBandPass:
            return filter.runChunk<1, FilterTap::Band>(cutoff, filter.damping, x, count);
        default:
            return filter.runChunk<1, FilterTap::Input>(cutoff, filter.damping, x, count);
    }
}

// The positions of a chunk and its samples at them; answers how many samples the voice plays.
int readSamples(VoiceParamsB& p, const Controls& c, const RenderStages& stages, const KernelWeights& weights,
                std::int32_t* x, int count) {
    alignas(32) ChunkValues position;
    std::int64_t at = p.position;
    const std::int64_t loopEnd = p.loopEnd;
    const std::int64_t loopLength = loopEnd - p.loopStart;
    const int done = samplePositions(
        stages, at, c.step.data(), c.stepVaries, loopEnd, loopLength, position.data(), count,
        [&](std::int64_t& a, std::int32_t step) { return advance(a, step, loopEnd, loopLength); });
    p.position = static_cast<std::int32_t>(at);
    // The data holds the samples up to the loop end and the guard samples after them.
    const int readable = (p.loopEnd >> 12) + kGuardSamples;
    stages.kernel(p.data, readable, position.data(), weights, x, done);
    return done;
}

// The audio of a chunk of a voice without a filter (the batch takes those with one).
int renderAudio(VoiceParamsB& p, Controls& c, const RenderStages& stages, const KernelWeights& weights,
                std::int32_t* out, int count) {
    alignas(32) ChunkValues x;
    const int done = readSamples(p, c, stages, weights, x.data(), count);
    c.gainsVary = gainsOf(p, c.envelopes.amplitude, c.amplitudeLevel.data(), done, c.gainLeft.data(),
                          c.gainRight.data());
    scaleAndMix(stages, x.data(), c.amplitudeMoves, c.amplitude1.data(), nullptr, c.gainsVary,
                c.gainLeft.data(), c.gainRight.data(), 0, out, done);
    return done;
}

// What the filter batch needs of pool B.
struct PoolBVoices {
    using Params = VoiceParamsB;
    using Filter = kel::synth::engine::Filter;

    static constexpr bool kSecondFactor = false;
    static constexpr int kMixShift = 0;

    static void filterAlone(Filter& filter, const std::int32_t* cutoff, std::int32_t* x, int count) {
        filterChunk(filter, cutoff, x, count);
    }
};

}  // namespace

class FilterBatchB : public FilterBatch<PoolBVoices> {};

namespace {

// renderAudio with the filter and what follows it left to the batch.
int renderAudioInto(FilterBatchB& batch, VoiceParamsB& p, Controls& c, const RenderStages& stages,
                    const KernelWeights& weights, int at, int count) {
    auto& job = batch.jobFor(p, at, count);
    const auto offset = static_cast<std::size_t>(job.count);
    const int done = readSamples(p, c, stages, weights, job.x.data() + offset, count);
    if (c.amplitudeMoves) std::copy_n(c.amplitude1.begin(), done, job.amplitude1.begin() + offset);
    job.add(p, c, at, done);
    return done;
}

SpanEnd renderFast(VoiceParamsB& p, std::int32_t* out, int begin, int end, const RenderStages& stages,
                   const KernelWeights& weights, FilterBatchB& batch) {
    const bool filterOn = p.filterMode != kNoFilter;
    Controls controls;
    for (int chunk = begin; chunk < end; chunk += kChunk) {
        const int count = std::min(kChunk, end - chunk);
        const std::int32_t phase = p.lfo.phase;
        computeControls(p, count, filterOn, batch.envelopeCache(), stages, controls);
        const int done = filterOn ? renderAudioInto(batch, p, controls, stages, weights, chunk, count)
                                  : renderAudio(p, controls, stages, weights, out + 2 * chunk, count);
        if (done < count) {
            // The LFO stops where the voice did.
            p.lfo.phase = wrapAdd(phase, static_cast<std::int32_t>(static_cast<std::uint32_t>(p.lfo.rate) *
                                                                   static_cast<std::uint32_t>(done)));
            return {chunk + done, true};
        }
    }
    return {end, false};
}

template <class Kernel>
SpanEnd renderStretch(VoiceParamsB& p, std::int32_t* out, int begin, int end, RenderPath path,
                      FilterBatchB* batch) {
    if (path == RenderPath::Full) return renderReference<Kernel>(p, out, begin, end);
    const KernelWeights& weights =
        std::is_same_v<Kernel, Kernel512> ? kernelWeights512() : kernelWeights256();
    return renderFast(p, out, begin, end, renderStages(path), weights, *batch);
}

template <class Kernel>
void renderBlock(OscillatorB& oscillator, std::span<std::int32_t> out, RenderPath path, FilterBatchB* batch) {
    const int frames = static_cast<int>(out.size() / 2);
    oscillator.state |= kOscRendered;
    bool tick = true;
    for (int n = 0; n < frames;) {
        VoiceParamsB& p = oscillator.currentSet();
        if (tick) controlTick(p, oscillator.state);
        tick = false;
        const int fading = oscillator.pending;
        const int end = fading != 0 ? std::min(frames, n + fading) : frames;
        const SpanEnd stretch = renderStretch<Kernel>(p, out.data(), n, end, path, batch);
        if (fading != 0) {
            // The stolen note fades for its countdown (or until it ends), then the new note
            // starts with a control tick of its own.
            oscillator.pending = static_cast<std::uint8_t>(fading - (stretch.stop - n));
            if (stretch.ended || oscillator.pending == 0) {
                oscillator.selector = static_cast<std::int16_t>(~oscillator.selector);
                oscillator.state = kOscSetUp | kOscRendered;
                oscillator.pending = 0;
                tick = true;
            }
        } else if (stretch.ended) {
            oscillator.state = 0;
            break;
        }
        n = stretch.stop;
    }
    reportLevel(oscillator);
}

}  // namespace

void renderOscillator(OscillatorB& oscillator, std::span<std::int32_t> out, RenderPath path,
                      Interpolation interpolation, FilterBatchB* batch) {
    if (oscillator.state == 0) return;
    if (interpolation == Interpolation::Phases512)
        renderBlock<Kernel512>(oscillator, out, path, batch);
    else
        renderBlock<Kernel256>(oscillator, out, path, batch);
}

void FilterBatchFree::operator()(FilterBatchB* batch) const {
    delete batch;
}

std::unique_ptr<FilterBatchB, FilterBatchFree> createFilterBatchB() {
    return std::unique_ptr<FilterBatchB, FilterBatchFree>(new (std::nothrow) FilterBatchB());
}

void startBatch(FilterBatchB& batch, std::span<std::int32_t> out, RenderPath path) {
    batch.start(out.data(), renderStages(path));
}

void finishBatch(FilterBatchB& batch) {
    batch.run();
}

}  // namespace kel::synth::engine
