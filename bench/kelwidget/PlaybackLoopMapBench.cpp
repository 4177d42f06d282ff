// KelLoopMap::load on loop fixtures: a plain section played three times, and the worst
// nesting (four loops with repeat 14, one inside the next), which the walk's caps cut off.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "kelmodel/KelEventJump.h"
#include "kelmodel/KelFile.h"
#include "kelwidget/KelLoopMap.h"
#include "testsupport/KelFixture.h"

namespace {

using kel::model::KelBytes;
using kel::model::KelFile;

struct Jump {
    std::uint32_t time;
    int id;
    bool back;
    int repeats;
};

KelBytes loopFile(std::uint32_t end, const std::vector<Jump>& jumps) {
    kel::testsupport::KelFixture fixture = kel::testsupport::KelFixture::placed(5, 0);
    for (std::uint32_t time = 0; time <= end; time += 500) fixture.noteAt(time, 0, 20, 10);
    KelFile file;
    file.parse(fixture.bytes());
    KelFile::computeEventTimes(file.tracks);
    for (const Jump& spec : jumps) {
        auto jump = std::make_unique<kel::model::KelEventJump>();
        jump->setJumpBack(spec.back);
        jump->setJumpId(spec.id);
        jump->setRepeatCount(spec.repeats);
        jump->setTime(spec.time);
        file.tracks[0].push_back(std::move(jump));
    }
    KelFile::requantizeDeltaTimes(file.tracks);
    KelBytes out;
    file.getData(out, KelFile::Prepare::Yes);
    return out;
}

void BM_LoopMapThreePasses(benchmark::State& state) {
    const KelBytes bytes = loopFile(4000, {{1000, 0, false, 0}, {3000, 0, true, 2}});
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
    const KelBytes bytes = loopFile(60500, jumps);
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
