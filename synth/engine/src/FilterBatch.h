#pragma once
// The filters of several voices of a pool, run side by side. A voice's chunks of a block are
// read into a job (the samples before the filter, and what the scaling and mix after it need);
// once a job waits for each lane, and when the pool's block ends, the jobs' filters run
// together for the samples they share and alone for the rest, then each job is scaled and
// mixed. A voice that needs a further job first runs the batch, so that its samples keep
// their order. Internal to the engine; render thread, no allocation. One batch serves every
// instance of its pool: it is touched only under the pool lock, from start to the last run.
//
// Voice gives the pool's parameter set (Params) and filter (Filter: made from a set, stored
// back into it, moved into and out of a lane), runs a filter alone (filterAlone), and says
// whether its samples take a second amplitude factor (kSecondFactor) and how far they are
// shifted into the mix (kMixShift).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "RenderStages.h"
#include "VoiceRenderCommon.h"

namespace kel::synth::engine {

inline constexpr int kJobSamples = 512;
inline constexpr int kJobParts = 8;

template <class Voice>
class FilterBatch {
public:
    using Params = typename Voice::Params;
    using Filter = typename Voice::Filter;

    struct Job {
        struct Part {
            int begin = 0, count = 0;  // in the block
            bool amplitudeMoves = false, gainsVary = false;
        };

        Params* params = nullptr;
        Filter filter;  // the state at the job's first sample
        int begin = 0, count = 0;
        std::array<Part, kJobParts> parts{};
        int partCount = 0;
        alignas(32) std::array<std::int32_t, kJobSamples> x{}, cutoff{}, amplitude1{},
            amplitude2{}, gainLeft{}, gainRight{};

        bool takes(int at, int samples) const {
            return begin + count == at && partCount < kJobParts && count + samples <= kJobSamples;
        }

        // Adds the chunk of `done` samples from block sample `at` whose samples (and
        // amplitude factors, if they move) the caller has put after the job's count: its
        // cutoffs and gains from the chunk's controls `c`.
        template <class Controls>
        void add(const Params& p, const Controls& c, int at, int done) {
            const auto offset = static_cast<std::size_t>(count);
            if (c.cutoffVaries)
                std::copy_n(c.cutoff.begin(), done, cutoff.begin() + offset);
            else
                std::fill_n(cutoff.begin() + offset, done, c.cutoff[0]);
            const bool gainsVary = gainsOf(p, c.envelopes.amplitude, c.amplitudeLevel.data(), done,
                                           gainLeft.data() + offset, gainRight.data() + offset);
            parts[static_cast<std::size_t>(partCount++)] = {at, done, c.amplitudeMoves, gainsVary};
            count += done;
        }
    };

    // The pool's walks that its voices take alike (the batch is the pool's render scratch).
    EnvelopeCache& envelopeCache() { return cache_; }

    void start(std::int32_t* out, const RenderStages& stages) {
        out_ = out;
        stages_ = &stages;
        size_ = 0;
    }

    // Where p's chunk of `samples` from block sample `at` goes: p's job when the chunk
    // follows it and it has room, else a new one, after running the batch when it is full or
    // holds earlier samples of p.
    Job& jobFor(Params& p, int at, int samples) {
        for (int i = 0; i < size_; ++i) {
            Job& job = jobs_[static_cast<std::size_t>(i)];
            if (job.params != &p) continue;
            if (job.takes(at, samples)) return job;
            run();
            break;
        }
        if (size_ == FilterLanes::kMax) run();
        Job& job = jobs_[static_cast<std::size_t>(size_++)];
        job.params = &p;
        job.filter = Filter(p);
        job.begin = at;
        job.count = 0;
        job.partCount = 0;
        return job;
    }

    // Filters every job, side by side where they share samples, then scales and mixes them.
    void run() {
        int longest = 0;
        for (int i = 0; i < size_; ++i) longest = std::max(longest, jobs_[static_cast<std::size_t>(i)].count);
        // Jobs of at least half the longest run side by side for the samples they all have;
        // the rest, and what is left of each, alone.
        std::array<int, FilterLanes::kMax> filtered{};
        std::array<std::size_t, FilterLanes::kMax> jobOf{};
        FilterLanes lanes;
        int shared = longest;
        for (int i = 0; i < size_; ++i) {
            Job& job = jobs_[static_cast<std::size_t>(i)];
            if (job.count * 2 < longest || job.count == 0) continue;
            const auto k = static_cast<std::size_t>(lanes.size++);
            jobOf[k] = static_cast<std::size_t>(i);
            job.filter.toLane(lanes, k);
            lanes.x[k] = job.x.data();
            lanes.cutoff[k] = job.cutoff.data();
            shared = std::min(shared, job.count);
        }
        if (lanes.size >= 2) {
            stages_->filterLanes(lanes, shared);
            for (std::size_t k = 0; k < static_cast<std::size_t>(lanes.size); ++k) {
                jobs_[jobOf[k]].filter.fromLane(lanes, k);
                filtered[jobOf[k]] = shared;
            }
        }
        for (int i = 0; i < size_; ++i) {
            Job& job = jobs_[static_cast<std::size_t>(i)];
            const int from = filtered[static_cast<std::size_t>(i)];
            Voice::filterAlone(job.filter, job.cutoff.data() + from, job.x.data() + from, job.count - from);
            job.filter.store(*job.params);
            for (int k = 0; k < job.partCount; ++k) {
                const typename Job::Part& part = job.parts[static_cast<std::size_t>(k)];
                const auto at = static_cast<std::size_t>(part.begin - job.begin);
                scaleAndMix(*stages_, job.x.data() + at, part.amplitudeMoves, job.amplitude1.data() + at,
                            Voice::kSecondFactor ? job.amplitude2.data() + at : nullptr, part.gainsVary,
                            job.gainLeft.data() + at, job.gainRight.data() + at, Voice::kMixShift,
                            out_ + 2 * part.begin, part.count);
            }
        }
        size_ = 0;
    }

private:
    std::array<Job, FilterLanes::kMax> jobs_;
    EnvelopeCache cache_;
    int size_ = 0;
    std::int32_t* out_ = nullptr;
    const RenderStages* stages_ = nullptr;
};

}  // namespace kel::synth::engine
