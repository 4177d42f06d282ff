// Paired benchmarks: our code and the plain library beside it run in turns within each round, so
// that both see the same machine load, and each side's thread processor time is summed. The
// `ratio` counter is ours over the peer's; every repetition's ratio is kept, and runPaired()
// prints the median of each paired benchmark against its bar and returns 1 when one is above it.
//
//   BENCHMARK_CAPTURE(paired..., name, ...)->Repetitions(5);   // inside: kel::bench::paired(...)
//   int main(int argc, char** argv) { return kel::bench::runPaired(argc, argv); }
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kel::bench {

inline double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs ours() and peer() once each per round, alternating which goes first, and counts their
// thread processor time: the counters ours_ms, <peer>_ms, ratio and bar of the run, which
// PairedCollector gathers from the runs reported (not from the runs that only find the number
// of iterations). Both are called once before the rounds (caches, lazily loaded tables).
// prepare() runs before those first calls and before every round, outside the time counted (a
// fresh document for each round, say).
template <class Prepare, class Ours, class Peer>
void pairedPrepared(benchmark::State& state, double bar, const char* peerName, Prepare&& prepare, Ours&& ours,
                    Peer&& peer) {
    prepare();
    ours();
    peer();
    double oursTime = 0, peerTime = 0;
    bool oursFirst = true;
    const auto timed = [](auto& run) {
        const double start = threadMilliseconds();
        run();
        return threadMilliseconds() - start;
    };
    for (auto _ : state) {
        prepare();
        if (oursFirst) {
            oursTime += timed(ours);
            peerTime += timed(peer);
        } else {
            peerTime += timed(peer);
            oursTime += timed(ours);
        }
        oursFirst = !oursFirst;
    }
    const auto n = static_cast<double>(state.iterations());
    const double ratio = peerTime > 0 ? oursTime / peerTime : 0;
    state.counters["ours_ms"] = oursTime / n;
    state.counters[std::string(peerName) + "_ms"] = peerTime / n;
    state.counters["ratio"] = ratio;
    state.counters["bar"] = bar;
}

// pairedPrepared() with nothing to prepare.
template <class Ours, class Peer>
void paired(benchmark::State& state, double bar, const char* peerName, Ours&& ours, Peer&& peer) {
    pairedPrepared(
        state, bar, peerName, [] {}, ours, peer);
}

// The console output, and each paired run's counters by benchmark (the repetitions' ratios, or
// the median that aggregates-only reporting gives).
class PairedCollector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            collect(run);
            const auto ratio = run.counters.find("ratio");
            const auto bar = run.counters.find("bar");
            if (ratio == run.counters.end() || bar == run.counters.end()) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            Paired& paired = m_paired[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/") +
                                      run.run_name.args];
            if (median) {
                // The median of every counter over the repetitions: it stands alone.
                paired = Paired{};
                paired.fromMedian = true;
                paired.repetitions = static_cast<std::size_t>(run.repetitions);
            } else if (paired.fromMedian) {
                continue;
            } else {
                ++paired.repetitions;
            }
            paired.bar = bar->second.value;
            paired.ratios.push_back(ratio->second.value);
            for (const auto& [name, counter] : run.counters) {
                if (name == "ours_ms")
                    paired.ours.push_back(counter.value);
                else if (name.size() > 3 && name.compare(name.size() - 3, 3, "_ms") == 0) {
                    paired.peerName = name.substr(0, name.size() - 3);
                    paired.peer.push_back(counter.value);
                }
            }
        }
    }
    // Prints each paired benchmark's median ratio against its bar; false when one is above it.
    bool judgePaired() const {
        bool within = true;
        for (const auto& [name, paired] : m_paired) {
            const double ratio = median(paired.ratios);
            const bool met = ratio <= paired.bar;
            std::printf("%s: median ratio %.2f of %zu (%.3f ms against %s %.3f ms), bar %.2f: %s\n",
                        name.c_str(), ratio, paired.repetitions, median(paired.ours), paired.peerName.c_str(),
                        median(paired.peer), paired.bar, met ? "met" : "MISSED");
            within = within && met;
        }
        return within;
    }

protected:
    // For reporters built on this one: sees every run reported.
    virtual void collect(const Run&) {}

private:
    struct Paired {
        double bar = 0;
        std::string peerName;
        std::vector<double> ratios, ours, peer;
        std::size_t repetitions = 0;
        bool fromMedian = false;
    };
    std::map<std::string, Paired> m_paired;
};

// For benchmarks whose two sides cannot run in turns in one round (each needs the process's
// event loop to itself): keeps each benchmark's processor time per iteration of every
// repetition (or the median that aggregates-only reporting gives), so that main() can judge
// the median of one over the median of another.
class MedianReporter : public PairedCollector {
public:
    // The median processor time per iteration of a benchmark, in its time unit; 0 when it did
    // not run.
    double medianOf(const std::string& name) const {
        if (const auto found = m_medians.find(name); found != m_medians.end()) return found->second;
        if (const auto found = m_times.find(name); found != m_times.end()) return median(found->second);
        return 0;
    }
    // Prints ours' median over the peer's against the bar; false when it is above it or either
    // did not run.
    bool judge(const std::string& ours, const std::string& peer, double bar) const {
        const double a = medianOf(ours), b = medianOf(peer);
        const double ratio = b > 0 ? a / b : 0;
        const bool within = a > 0 && b > 0 && ratio <= bar;
        std::printf("%s / %s: median ratio %.2f (%.3f against %.3f), bar %.2f: %s\n", ours.c_str(),
                    peer.c_str(), ratio, a, b, bar, within ? "met" : "MISSED");
        return within;
    }

protected:
    void collect(const Run& run) override {
        const std::string name = run.run_name.function_name;
        if (run.run_type == Run::RT_Iteration)
            m_times[name].push_back(run.GetAdjustedCPUTime());
        else if (run.aggregate_name == "median")
            m_medians[name] = run.GetAdjustedCPUTime();
    }

private:
    std::map<std::string, std::vector<double>> m_times;
    std::map<std::string, double> m_medians;
};

// Runs the registered benchmarks (through reporter when one is given), prints each paired
// benchmark's median ratio against its bar, and returns the exit status: 1 when a median is
// above its bar, or an argument is unknown.
inline int runPaired(int argc, char** argv, PairedCollector* reporter = nullptr) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    PairedCollector own;
    PairedCollector& collector = reporter != nullptr ? *reporter : own;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    return collector.judgePaired() ? 0 : 1;
}

}  // namespace kel::bench
