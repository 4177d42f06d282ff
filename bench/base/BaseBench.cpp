// CRC-32 over 64 KiB: the suite's slice-by-8, its plain byte-at-a-time path, and zlib.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "PairedRatio.h"
#include "base/Crc32.h"

namespace {

// Times three CRC-32 routines over one shared 64 KiB block of pseudo-random bytes, each alone, and
// then the slice-by-8 routine and zlib's in turns against a limit. The block is built on first use
// from a fixed seed, so all the routines, in each run of the program, read the same bytes.
const std::vector<std::uint8_t>& data() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> out(65536);
        std::mt19937 random(1);
        for (auto& b : out) b = static_cast<std::uint8_t>(random());
        return out;
    }();
    return bytes;
}

void Crc32SliceBy8(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kel::base::crc32(data()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data().size()));
}
BENCHMARK(Crc32SliceBy8);

void Crc32Bytewise(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kel::base::crc32Bytewise(data()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data().size()));
}
BENCHMARK(Crc32Bytewise);

void Crc32Zlib(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(::crc32(0, data().data(), static_cast<uInt>(data().size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data().size()));
}
BENCHMARK(Crc32Zlib);

// Slice-by-8 and zlib's crc32 in turns, 16 passes over the 64 KiB a turn; held to kBar x zlib's
// processor time.
constexpr double kBar = 2.5;

void Crc32Paired(benchmark::State& state) {
    // Fetched before the turns start, so building the block can't fall into either side's time.
    const auto& bytes = data();
    kel::bench::paired(
        state, kBar, "zlib",
        [&] {
            // Sixteen passes make a turn of 1 MiB, long enough that the cost of switching sides
            // and reading the clock weighs little.
            for (int i = 0; i < 16; ++i) benchmark::DoNotOptimize(kel::base::crc32(bytes));
        },
        [&] {
            for (int i = 0; i < 16; ++i)
                benchmark::DoNotOptimize(::crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
        });
}
BENCHMARK(Crc32Paired)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    return kel::bench::runPaired(argc, argv);
}
