#pragma once
// Pieces that the renders of both pools share. Internal to the engine; render thread.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "FixedPoint.h"
#include "RenderStages.h"
#include "synthengine/Oscillator.h"

namespace kel::synth::engine {

// Where a stretch of samples stopped: at its end, or after the sample in which the voice ran
// out of sample data.
struct SpanEnd {
    int stop = 0;
    bool ended = false;
};

// An LFO value w scaled by the depth of its sign, as a Q13 factor around 1.
inline std::int32_t depthFactor(std::int16_t positive, std::int16_t negative, std::int32_t w) {
    return (((w >= 0 ? positive : negative) * w) >> 15) + kUnityFactor;
}

// mul13 by a Q13 factor; 1.0 leaves the value as it is, so the product is skipped.
inline std::int32_t scale13(std::int32_t a, std::int32_t factor) {
    return factor == kUnityFactor ? a : mul13(a, factor);
}

inline std::int32_t envelopeDelta(const EnvelopeState& e) {
    return mul15(e.rate, e.target - (e.level >> 16));
}

inline void envelopeStep(EnvelopeState& e) {
    e.level = wrapAdd(e.level, envelopeDelta(e));
}

// An envelope that would not move on its next sample stays where it is until its rate or
// target change, which happens only at a control tick.
inline bool envelopeMoves(const EnvelopeState& e) {
    return envelopeDelta(e) != 0;
}

// A moving envelope walked sample by sample, as the upper halves of its level, each before
// its step.
//
// A step moves the level by less than its distance to the target, so the level never passes
// the target. The walk keeps that distance, scaled so that its upper half is the distance of
// the level's upper half from the target (rounded up when rising): the step is then
// rate * (distance >> 16) >> 15 in either direction and the distance only shrinks. Only for
// envelopes whose rate is a share of the distance (not negative).
struct EnvelopeWalk {
    static constexpr std::int64_t kWhole = 1 << 16;
    static constexpr std::int64_t kRunStep = 1 << 14;  // below this, runs of at least four samples

    EnvelopeState* envelope = nullptr;
    std::int32_t* levels = nullptr;
    std::int64_t distance = 0, rate = 0;
    std::int32_t target = 0;
    std::int32_t rising = 0;  // -1 when rising, else 0

    EnvelopeWalk() = default;
    EnvelopeWalk(EnvelopeState& e, std::int32_t* levelsOut)
        : envelope(&e), levels(levelsOut), rate(e.rate), target(e.target) {
        start(e.level);
    }

    // A walk from `level` toward `target`, with no envelope to store into.
    EnvelopeWalk(std::int32_t level, std::int32_t rateOf, std::int32_t targetOf)
        : rate(rateOf), target(targetOf) {
        start(level);
    }

    void start(std::int32_t level) {
        const std::int64_t at = std::int64_t{target} * kWhole;
        rising = target >= level >> 16 ? -1 : 0;
        distance = rising != 0 ? at - level + (kWhole - 1) : level - at;
    }

    static bool walkable(const EnvelopeState& e) { return e.rate >= 0; }

    std::int32_t upper(std::int64_t whole) const {
        const auto q = static_cast<std::int32_t>(whole);
        return target + ((q ^ rising) - rising);
    }

    // Samples n to count: one at a time while steps are large, then in runs. The step depends
    // on the upper half alone, so once steps are small the upper half holds for runs of
    // samples, each filled at once with one division.
    void finish(int n, int count) {
        for (; n < count; ++n) {
            const std::int64_t whole = distance >> 16;
            const std::int64_t s = (rate * whole) >> 15;
            if (s < kRunStep) break;
            levels[n] = upper(whole);
            distance -= s;
        }
        while (n < count) {
            const std::int64_t whole = distance >> 16;
            const std::int64_t s = (rate * whole) >> 15;
            if (s == 0) {
                std::fill(levels + n, levels + count, upper(whole));
                return;
            }
            // Samples left with this upper half: the distance stays at or above its whole part.
            // The room is below 2^16 and the step below 2^14, so the division takes 32 bits.
            const auto room = static_cast<std::uint32_t>(distance - whole * kWhole);
            const auto run =
                static_cast<int>(std::min<std::int64_t>(room / static_cast<std::uint32_t>(s) + 1, count - n));
            std::fill(levels + n, levels + n + run, upper(whole));
            n += run;
            distance -= s * run;
        }
    }

    // Leaves the envelope at the level the walk reached.
    void store() const {
        const std::int64_t at = std::int64_t{target} * kWhole;
        envelope->level =
            static_cast<std::int32_t>(rising != 0 ? at - distance + (kWhole - 1) : at + distance);
    }
};

// Walks that many voices take alike: notes of one program start from the same level, with the
// same rates and targets, at the same place in their chunks. The cache keeps the levels of
// recent walks whose first steps are large (the rest cost little) by where they start, so that
// a voice taking one again copies it instead of stepping it sample by sample. Render thread.
class EnvelopeCache {
public:
    static constexpr int kSamples = 320;  // the longest chunk of either pool

    // Whether a walk from e's state is worth keeping: its first step is large.
    static bool worthKeeping(const EnvelopeState& e) {
        const EnvelopeWalk walk(e.level, e.rate, e.target);
        return ((walk.rate * (walk.distance >> 16)) >> 15) >= EnvelopeWalk::kRunStep;
    }

    // When the cache holds the walk of `count` samples from e's state: its levels into
    // `levels`, e left after them, and true.
    bool recall(EnvelopeState& e, std::int32_t* levels, int count) const {
        const Entry& entry = entries_[indexOf(e.level, e.rate, e.target, count)];
        if (entry.count != count || entry.start != e.level || entry.rate != e.rate ||
            entry.target != e.target)
            return false;
        std::copy_n(entry.levels.begin(), count, levels);
        e.level = entry.end;
        return true;
    }

    // Keeps the walk of `count` samples from `start` with e's rate and target, which left e
    // where it is.
    void keep(std::int32_t start, const EnvelopeState& e, const std::int32_t* levels, int count) {
        if (count > kSamples) return;
        Entry& entry = entries_[indexOf(start, e.rate, e.target, count)];
        entry.start = start;
        entry.rate = e.rate;
        entry.target = e.target;
        entry.count = count;
        entry.end = e.level;
        for (int n = 0; n < count; ++n)
            entry.levels[static_cast<std::size_t>(n)] = static_cast<std::int16_t>(levels[n]);
    }

private:
    static constexpr std::size_t kEntries = 1024;

    struct Entry {
        std::int32_t start = 0, rate = 0, count = -1, end = 0;
        std::int16_t target = 0;
        std::array<std::int16_t, kSamples> levels{};  // upper halves of 32-bit levels
    };

    static std::size_t indexOf(std::int32_t start, std::int32_t rate, std::int16_t target, int count) {
        const std::uint32_t h =
            static_cast<std::uint32_t>(start) * 0x9E3779B1u ^ static_cast<std::uint32_t>(rate) * 0x85EBCA77u ^
            static_cast<std::uint32_t>(target) * 0xC2B2AE3Du ^ static_cast<std::uint32_t>(count);
        return (h ^ (h >> 15)) % kEntries;
    }

    std::array<Entry, kEntries> entries_{};
};

// The levels of up to three moving envelopes of a voice over `count` samples. While steps are
// large each sample waits for the one before; the envelopes step side by side there, so that
// their chains overlap.
class EnvelopeWalks {
public:
    // With a cache, walks it holds are copied, and new ones worth it are kept.
    explicit EnvelopeWalks(int count, EnvelopeCache* cache = nullptr) : count_(count), cache_(cache) {}

    void add(EnvelopeState& e, std::int32_t* levels) {
        if (EnvelopeWalk::walkable(e)) {
            const bool keep = cache_ != nullptr && EnvelopeCache::worthKeeping(e);
            if (keep && cache_->recall(e, levels, count_)) return;
            start_[static_cast<std::size_t>(size_)] = keep ? e.level : kNotKept;
            walks_[size_++] = EnvelopeWalk(e, levels);
            return;
        }
        // Not a share of the distance: step it as it is, wrapping like the per-sample form.
        std::int32_t level = e.level;
        for (int n = 0; n < count_; ++n) {
            levels[n] = level >> 16;
            level = wrapAdd(level, mul15(e.rate, e.target - (level >> 16)));
        }
        e.level = level;
    }

    // Fills the levels of every envelope added and leaves each at its level after the count.
    void run() {
        int n = 0;
        if (size_ == 3)
            n = stepTogether<3>();
        else if (size_ == 2)
            n = stepTogether<2>();
        for (int k = 0; k < size_; ++k) {
            walks_[k].finish(n, count_);
            walks_[k].store();
            const std::int64_t start = start_[static_cast<std::size_t>(k)];
            if (start != kNotKept)
                cache_->keep(static_cast<std::int32_t>(start), *walks_[k].envelope, walks_[k].levels, count_);
        }
    }

private:
    // Steps the first kSize walks side by side while every step is large; answers where.
    template <int kSize>
    int stepTogether() {
        int n = 0;
        for (; n < count_; ++n) {
            std::int64_t whole[kSize], step[kSize];
            bool small = false;
            for (int k = 0; k < kSize; ++k) {
                whole[k] = walks_[k].distance >> 16;
                step[k] = (walks_[k].rate * whole[k]) >> 15;
                small |= step[k] < EnvelopeWalk::kRunStep;
            }
            if (small) break;
            for (int k = 0; k < kSize; ++k) {
                walks_[k].levels[n] = walks_[k].upper(whole[k]);
                walks_[k].distance -= step[k];
            }
        }
        return n;
    }

    static constexpr std::int64_t kNotKept = std::int64_t{1} << 40;

    EnvelopeWalk walks_[3];
    std::array<std::int64_t, 3> start_{};  // each walk's start level, when the cache keeps it
    int size_ = 0;
    int count_;
    EnvelopeCache* cache_;
};

// Which of a voice's envelopes move in a chunk.
struct EnvelopeMotion {
    bool pitch = false, filter = false, amplitude = false;
};

// The levels of a voice's moving envelopes over `count` samples; `cache` holds walks that
// voices take alike.
template <class Params>
EnvelopeMotion envelopeLevels(Params& p, std::int32_t* pitchLevel, std::int32_t* filterLevel,
                              std::int32_t* amplitudeLevel, int count, EnvelopeCache& cache) {
    EnvelopeMotion m;
    m.pitch = envelopeMoves(p.pitchEnvelope);
    m.filter = envelopeMoves(p.filterEnvelope);
    m.amplitude = envelopeMoves(p.amplitudeEnvelope);
    EnvelopeWalks walks(count, &cache);
    if (m.pitch) walks.add(p.pitchEnvelope, pitchLevel);
    if (m.filter) walks.add(p.filterEnvelope, filterLevel);
    if (m.amplitude) walks.add(p.amplitudeEnvelope, amplitudeLevel);
    walks.run();
    return m;
}

// A control value times an LFO's factors: values[n] = mul13(values[n], depth factor of w[n]);
// `factor` is scratch for `count` values.
inline void scaleByLfo(const RenderStages& stages, std::int32_t* values, const std::int32_t* w,
                       std::int16_t positive, std::int16_t negative, std::int32_t* factor, int count) {
    stages.depthFactors(w, positive, negative, factor, count);
    stages.scaleQ13(values, factor, 1, count);
}

// A control value times an envelope's levels; an envelope at rest keeps its level through the
// chunk, and 1.0 leaves the values as they are.
inline void scaleByEnvelope(const RenderStages& stages, std::int32_t* values, bool moves,
                            const std::int32_t* levels, const EnvelopeState& e, int count) {
    const std::int32_t held = e.level >> 16;
    if (moves)
        stages.scaleQ13(values, levels, 1, count);
    else if (held != kUnityFactor)
        stages.scaleQ13(values, &held, 0, count);
}

// 1.0 as a factor array held for a whole chunk.
inline constexpr std::int32_t kUnity[1] = {kUnityFactor};

// The amplitude factors of filtered samples (held at 1.0 unless they move; `second` may be
// null), then their mix, shifted left by `shift`.
inline void scaleAndMix(const RenderStages& stages, std::int32_t* x, bool amplitudeMoves,
                        const std::int32_t* first, const std::int32_t* second, bool gainsVary,
                        const std::int32_t* gainLeft, const std::int32_t* gainRight, int shift,
                        std::int32_t* out, int count) {
    if (amplitudeMoves)
        stages.scaleQ15(x, first, second, 1, count);
    else
        stages.scaleQ15(x, kUnity, second ? kUnity : nullptr, 0, count);
    stages.mixStereo(out, x, shift, gainLeft, gainRight, gainsVary ? 1 : 0, count);
}

// A voice's gains from its amplitude envelope: per sample while the envelope moves (`levels`),
// else held in element 0. Answers whether they vary.
template <class Params>
bool gainsOf(const Params& p, bool moves, const std::int32_t* levels, int count, std::int32_t* left,
             std::int32_t* right) {
    if (!moves) {
        const std::int32_t a = p.amplitudeEnvelope.level >> 16;
        left[0] = (p.gainLeft * a) >> 15;
        right[0] = (p.gainRight * a) >> 15;
        return false;
    }
    for (int n = 0; n < count; ++n) {
        left[n] = (p.gainLeft * levels[n]) >> 15;
        right[n] = (p.gainRight * levels[n]) >> 15;
    }
    return true;
}

// Control values kept inside [low, high] (the step never goes backwards, the cutoff stays in
// its row of the table).
inline void clampValues(std::int32_t* values, int count, std::int32_t low, std::int32_t high) {
    for (int n = 0; n < count; ++n) values[n] = std::clamp(values[n], low, high);
}

// The positions of `count` samples from `at`, each step from step[n] (or step[0] for all
// when the step holds); answers how many samples the voice plays, fewer when `advance`
// reports its end. `at` is left after the last step taken. A step that holds goes straight on
// to a loop's start and then round the loop eight samples at a time (no step passes a whole
// loop there), or straight on to the end of a sample without one, each stretch computed at
// once.
template <class Advance>
int samplePositions(const RenderStages& stages, std::int64_t& at, const std::int32_t* step, bool stepVaries,
                    std::int64_t loopEnd, std::int64_t loopLength, std::int32_t* position, int count,
                    Advance&& advance) {
    int n = 0;
    const std::int32_t s = step[0];
    if (!stepVaries && s > 0 && loopLength >= s && loopLength < (1 << 30) && at < loopEnd) {
        // A loop that no step passes whole: straight on to its start, then round it.
        const std::int64_t loopStart = loopEnd - loopLength;
        if (at < loopStart) {
            const auto reach = static_cast<int>(std::min<std::int64_t>((loopStart - at + s - 1) / s, count));
            auto value = static_cast<std::int32_t>(at);
            for (int i = 0; i < reach; ++i, value += s) position[i] = value;
            n = reach;
            at += std::int64_t{s} * reach;
            if (n == count) return count;
        }
        const std::int64_t offset = at - loopStart;
        stages.loopPositions(static_cast<std::int32_t>(loopStart), static_cast<std::int32_t>(offset), s,
                             static_cast<std::int32_t>(loopLength), position + n, count - n);
        // On from the last position, round the loop if the step passes its end.
        at = position[count - 1] + std::int64_t{s};
        if (at >= loopEnd) at -= loopLength;
        return count;
    }
    if (!stepVaries && s > 0 && loopLength == 0) {
        while (n < count && at < loopEnd) {
            // Samples whose position lies before the loop end, the last one's step reaching it.
            const auto reach =
                (static_cast<std::uint32_t>(loopEnd - at) + static_cast<std::uint32_t>(s) - 1) /
                static_cast<std::uint32_t>(s);
            const auto ramp = static_cast<int>(std::min<std::int64_t>(reach, count - n));
            auto value = static_cast<std::int32_t>(at);
            for (int i = 0; i < ramp; ++i, value += s) position[n + i] = value;
            n += ramp;
            at += std::int64_t{s} * (ramp - 1);
            if (!advance(at, s)) return n;
        }
    }
    for (; n < count; ++n) {
        position[n] = static_cast<std::int32_t>(at);
        if (!advance(at, step[stepVaries ? n : 0])) return n + 1;
    }
    return count;
}

inline void mixSample(std::int32_t* out, int frame, std::int32_t a, std::int32_t gainLeft,
                      std::int32_t gainRight) {
    out[2 * frame] = wrapAdd(out[2 * frame], mul12(a, gainLeft));
    out[2 * frame + 1] = wrapAdd(out[2 * frame + 1], mul12(a, gainRight));
}

// The level that the allocator sees after a block: full while a note waits or attacks, else
// the amplitude envelope's upper half. A voice below 32 has finished.
template <class Params>
void reportLevel(Oscillator<Params>& oscillator) {
    if (oscillator.state == 0) {
        oscillator.level = 0;
        return;
    }
    const bool held = oscillator.pending != 0 || (oscillator.state & kOscAttack);
    const std::int32_t level = held ? kLevelFull : oscillator.currentSet().amplitudeEnvelope.level >> 16;
    if (level < 32) {
        oscillator.level = 0;
        oscillator.state = 0;
    } else {
        oscillator.level = static_cast<std::uint16_t>(level);
    }
}

}  // namespace kel::synth::engine
