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

struct PairedRecord {
    double bar = 0;
    std::string peer;
    std::vector<double> ratios, oursMs, peerMs;
};

// Every paired benchmark's repetitions by name, for runPaired().
inline std::map<std::string, PairedRecord>& pairedRecords() {
    static std::map<std::string, PairedRecord> all;
    return all;
}

// Runs ours() and peer() once each per round, alternating which goes first, and records their
// thread processor time. Both are called once before the rounds (caches, lazily loaded tables).
template <class Ours, class Peer>
void paired(benchmark::State& state, const std::string& name, double bar, const char* peerName, Ours&& ours,
            Peer&& peer) {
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
    PairedRecord& record = pairedRecords()[name];
    record.bar = bar;
    record.peer = peerName;
    record.ratios.push_back(ratio);
    record.oursMs.push_back(oursTime / n);
    record.peerMs.push_back(peerTime / n);
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// For benchmarks whose two sides cannot run in turns in one round (each needs the process's
// event loop or heap to itself): keeps each benchmark's processor time per iteration of every
// repetition (or the median that aggregates-only reporting gives), so that main() can judge
// the median of one over the median of another.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Iteration)
                m_times[name].push_back(run.GetAdjustedCPUTime());
            else if (run.aggregate_name == "median")
                m_medians[name] = run.GetAdjustedCPUTime();
        }
    }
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

private:
    std::map<std::string, std::vector<double>> m_times;
    std::map<std::string, double> m_medians;
};

// Runs the registered benchmarks (through reporter when one is given), prints each paired
// benchmark's median ratio against its bar, and returns the exit status: 1 when a median is
// above its bar, or an argument is unknown.
inline int runPaired(int argc, char** argv, benchmark::BenchmarkReporter* reporter = nullptr) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (reporter != nullptr)
        benchmark::RunSpecifiedBenchmarks(reporter);
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bool missed = false;
    for (const auto& [name, record] : pairedRecords()) {
        const double ratio = median(record.ratios);
        const bool within = ratio <= record.bar;
        std::printf("%s: median ratio %.2f of %zu (%.3f ms against %s %.3f ms), bar %.2f: %s\n", name.c_str(),
                    ratio, record.ratios.size(), median(record.oursMs), record.peer.c_str(),
                    median(record.peerMs), record.bar, within ? "met" : "MISSED");
        missed = missed || !within;
    }
    return missed ? 1 : 0;
}

}  // namespace kel::bench
