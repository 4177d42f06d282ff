// The arena against glibc malloc/free on one trace: many node-sized allocations, freed
// partly in stack order (a rendering pass) and partly at random (edits of a tree). Run
// with --benchmark_filter=Trace to compare; the bar is 1.5x malloc's time.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "SvgArena.h"
#include "SvgFixed.h"

using namespace kel::svg;

namespace {

struct Step {
    bool allocate;
    std::uint32_t size;   // for an allocation
    std::uint32_t index;  // slot
};

// Built on the first call and then kept, with a fixed seed, so both trace benchmarks replay the
// same steps. slots() makes that first call ahead of the timed loops, which keeps the building out
// of the figures.
const std::vector<Step>& trace() {
    static const std::vector<Step> steps = [] {
        std::vector<Step> out;
        std::mt19937 random(42);
        std::vector<std::uint32_t> live;
        std::uint32_t next = 0;
        for (int round = 0; round < 200; ++round) {
            // Each round adds 100 slots, pops 50 and frees 20 at random, so the live set grows by
            // 30 a round and stands at 6000 after 200 rounds.
            std::size_t mark = live.size();
            for (int i = 0; i < 100; ++i) {
                // Small sizes run from 24 to 24 + 8 * 11 = 112 bytes in steps of 8; about one in
                // 16 is replaced by a size from 200 to 999.
                std::uint32_t size = 24 + 8 * (random() % 12);
                if (random() % 16 == 0) size = 200 + random() % 800;
                out.push_back({true, size, next});
                // Slot numbers are never reused, so one pointer per allocation is enough and no
                // live pointer is overwritten.
                live.push_back(next++);
            }
            // A pass: half freed in stack order, some at random.
            while (live.size() > mark + 50) {
                out.push_back({false, 0, live.back()});
                live.pop_back();
            }
            for (int i = 0; i < 20 && !live.empty(); ++i) {
                std::size_t at = random() % live.size();
                out.push_back({false, 0, live[at]});
                // The last entry fills the gap, which removes a slot without shifting the rest but
                // leaves the list no longer strictly in allocation order.
                live[at] = live.back();
                live.pop_back();
            }
        }
        // Frees the survivors, so every allocation has one matching free.
        for (std::uint32_t slot : live) out.push_back({false, 0, slot});
        return out;
    }();
    return steps;
}

std::uint32_t slots() {
    std::uint32_t n = 0;
    for (const Step& s : trace())
        if (s.allocate) ++n;
    return n;
}

void ArenaTrace(benchmark::State& state) {
    std::vector<std::uint8_t> block(1 << 20);
    std::vector<void*> pointers(slots());
    std::vector<std::uint8_t*> hostBlocks;
    for (auto _ : state) {
        // The arena starts afresh on the same 1 MiB block in each iteration; this setup and the
        // release below are part of the timed work.
        SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size()));
        svgArenaSetHooks(
            arena, nullptr, 0x8000, [](void*, std::size_t bytes) { return std::malloc(bytes); },
            [](void*, void* p) { std::free(p); });
        for (const Step& s : trace()) {
            if (s.allocate)
                pointers[s.index] = svgArenaAlloc(arena, s.size);
            else
                svgArenaFree(arena, pointers[s.index]);
        }
        svgArenaRelease(arena);
        benchmark::DoNotOptimize(pointers.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * trace().size()));
}
BENCHMARK(ArenaTrace);

void MallocTrace(benchmark::State& state) {
    std::vector<void*> pointers(slots());
    for (auto _ : state) {
        for (const Step& s : trace()) {
            if (s.allocate)
                pointers[s.index] = std::malloc(s.size);
            else
                std::free(pointers[s.index]);
        }
        benchmark::DoNotOptimize(pointers.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * trace().size()));
}
BENCHMARK(MallocTrace);

void FixHypot(benchmark::State& state) {
    std::int32_t x = 0x123456, y = 0x654321, sum = 0;
    for (auto _ : state) {
        sum += svgFixHypot(x, y);
        x += 0x1111;
        y -= 0x777;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(FixHypot);

// The operands match FixHypot's read with 16 fraction bits: 0x123456 / 65536 is about 18.2,
// 0x654321 / 65536 about 101.3, and the step 0x1111 / 65536 about 0.0667.
void LibmHypot(benchmark::State& state) {
    double x = 18.2, y = 101.3, sum = 0;
    for (auto _ : state) {
        sum += std::hypot(x, y);
        x += 0.0667;
        y -= 0.029;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(LibmHypot);

void FixSqrt(benchmark::State& state) {
    std::uint32_t x = 0x123456;
    std::int32_t sum = 0;
    for (auto _ : state) {
        // x changes on each pass, so the root cannot be computed once and reused.
        sum += svgFixSqrt(x);
        x += 0x10101;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(FixSqrt);

void LibmSqrt(benchmark::State& state) {
    double x = 18.2, sum = 0;
    for (auto _ : state) {
        sum += std::sqrt(x);
        x += 0.0667;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(LibmSqrt);

}  // namespace
