// Encode and decode throughput in bytes of 16-bit PCM per second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "wavepack/WavePack.h"

using namespace kel::wavepack;

namespace {

// Times the ADPCM coder on one fixed synthetic signal, so that runs can be compared. Each
// benchmark builds the signal and sizes its buffers by calling the coder with no output, all
// outside the timed loop. Both directions count bytes of PCM, not of ADPCM, which puts their rates
// on the same scale.
constexpr std::size_t kSampleRate = 44100;
constexpr std::size_t kSeconds = 10;

// A sweep under noise, so that every code and a moving step index occur.
std::vector<std::int16_t> makeSignal() {
    std::vector<std::int16_t> signal(kSampleRate * kSeconds);
    std::uint32_t noise = 1;
    double phase = 0;
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(signal.size());
        // The phase is accumulated, so the pitch glides from 100 Hz to nearly 8100 Hz without
        // jumps.
        phase += 2 * std::numbers::pi * (100 + 8000 * t) / kSampleRate;
        noise = noise * 1664525u + 1013904223u;
        // The noise adds -4096 to 4095, so the sum stays within about 20100 and fits 16 bits.
        const double value = 16000 * std::sin(phase) + static_cast<std::int16_t>(noise >> 16) / 8;
        signal[i] = static_cast<std::int16_t>(std::lround(value));
    }
    return signal;
}

struct Coder {
    IAdpcmCoder* coder = allocCoder();
    ~Coder() { freeCoder(coder); }
};

void encode(benchmark::State& state) {
    const auto blockAlign = static_cast<std::size_t>(state.range(0));
    const std::vector<std::int16_t> signal = makeSignal();
    Coder c;
    std::size_t consumed = 0;
    std::vector<std::uint8_t> out(
        c.coder->encode(nullptr, 0, signal.data(), signal.size(), blockAlign, consumed));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            c.coder->encode(out.data(), out.size(), signal.data(), signal.size(), blockAlign, consumed));
        benchmark::ClobberMemory();
    }
    // Ten seconds are 441000 samples, so one iteration counts 882000 bytes.
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * signal.size() * sizeof(std::int16_t)));
}

void decode(benchmark::State& state) {
    const auto blockAlign = static_cast<std::size_t>(state.range(0));
    const std::vector<std::int16_t> signal = makeSignal();
    Coder c;
    std::size_t consumed = 0;
    std::vector<std::uint8_t> blocks(
        c.coder->encode(nullptr, 0, signal.data(), signal.size(), blockAlign, consumed));
    // Cut to the length the coder returns, since decode takes its input size from this vector.
    blocks.resize(
        c.coder->encode(blocks.data(), blocks.size(), signal.data(), signal.size(), blockAlign, consumed));
    std::vector<std::int16_t> out(
        c.coder->decode(nullptr, 0, blocks.data(), blocks.size(), blockAlign, consumed));
    std::size_t samples = 0;
    for (auto _ : state) {
        samples = c.coder->decode(out.data(), out.size(), blocks.data(), blocks.size(), blockAlign, consumed);
        benchmark::DoNotOptimize(samples);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * samples * sizeof(std::int16_t)));
}

}  // namespace

// The argument is the block size in bytes, which sets how often a block header interrupts the
// samples.
BENCHMARK(encode)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(decode)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
