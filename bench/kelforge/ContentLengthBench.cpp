// The content's length of the workspace of 1,000 placed resources (ThousandResources.h): worked
// out from what the makers tell of their events, next to the whole generated model it is held to.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "ThousandResources.h"
#include "kelforge/KelLayout.h"
#include "kelforge/KelMakerRegistry.h"

using namespace kel::forge;

namespace {

const std::filesystem::path& workspace() {
    static const std::filesystem::path path = bench::writeThousandResources("kelforge-content-length-bench");
    return path;
}

template <class Length>
void lengthOfWorkspace(benchmark::State& state, Length&& length) {
    KelMakerRegistry registry{registerResourceMakers};
    bench::readModelLayout(workspace(), registry, [&](KelLayout& layout) {
        std::uint32_t ms = 0;
        for (auto _ : state) {
            ms = length(layout);
            benchmark::DoNotOptimize(ms);
        }
        state.counters["length_ms"] = ms;
        state.counters["resources"] = static_cast<double>(layout.getResourcePool().size());
    });
}

void BM_ContentLength(benchmark::State& state) {
    lengthOfWorkspace(state, [](KelLayout& layout) { return layout.computeLengthMs(); });
}

void BM_ContentLengthByGenerating(benchmark::State& state) {
    lengthOfWorkspace(state, [](KelLayout& layout) { return layout.computeLengthMsByGenerating(); });
}

}  // namespace

BENCHMARK(BM_ContentLength)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ContentLengthByGenerating)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
