// KelLoopMap::load on loop fixtures: a plain section played three times, and the worst
// nesting (four loops with repeat 14, one inside the next), which the walk's caps cut off.

#include <benchmark/benchmark.h>

#include <vector>

#include "LoopFiles.h"
#include "kelwidget/KelLoopMap.h"

namespace {

using keltest::Jump;
using keltest::loopFile;

void BM_LoopMapThreePasses(benchmark::State& state) {
    const auto bytes = loopFile(4000, {{1000, 0, false, 0}, {3000, 0, true, 2}});
    for (auto _ : state) {
        kel::widget::KelLoopMap map;
        map.load(bytes);
        benchmark::DoNotOptimize(map.getTotalTime());
    }
}
BENCHMARK(BM_LoopMapThreePasses);

void BM_LoopMapWorstNesting(benchmark::State& state) {
    std::vector<Jump> jumps;
    for (int id = 0; id < 4; ++id) jumps.push_back({static_cast<std::uint32_t>(100 + id), id, false, 0});
    for (int id = 3; id >= 0; --id) jumps.push_back({static_cast<std::uint32_t>(60000 - id), id, true, 14});
    const auto bytes = loopFile(60500, jumps);
    std::int64_t total = 0;
    for (auto _ : state) {
        kel::widget::KelLoopMap map;
        map.load(bytes);
        total = map.getTotalTime();
        benchmark::DoNotOptimize(total);
    }
    state.counters["walked_ms"] = static_cast<double>(total);
}
BENCHMARK(BM_LoopMapWorstNesting)->Unit(benchmark::kMillisecond);

}  // namespace
