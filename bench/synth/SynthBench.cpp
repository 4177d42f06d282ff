// Real-time factor of the version 4.4 engine: seconds of audio rendered per second of one
// core, for a dense minute (every voice sounding, steals all the time) and for steady chords
// that keep every stage of every voice at work.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "DenseSong.h"
#include "synthengine/EngineDispatch.h"
#include "synthrom/SoundSetRom.h"
#include "synthtest/TestRom.h"

namespace {

using namespace kel::synth;
using namespace kel::synth::engine;
using kel::synth::test::TestRom;

struct Engine {
    Engine(const RomA& romA, const RomB& romB)
        : poolA(createVoicePool(romA, kPoolATables44)),
          poolB(createVoicePool(romB, kPoolBTables44)),
          synth(createSynthInstance(poolA.get(), poolB.get(), 0, 72)) {
        resetChannels(*synth);
    }
    std::unique_ptr<VoicePoolA> poolA;
    std::unique_ptr<VoicePoolB> poolB;
    SynthInstancePtr synth;
};

void reportRealTime(benchmark::State& state, double secondsPerIteration) {
    state.counters["realtime_x"] = benchmark::Counter(
        secondsPerIteration * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The voices sounding in the instance's list of a pool (released ones included until they end).
template <class Node>
int soundingVoices(const VoicePool<Node>& pool, unsigned index) {
    int count = 0;
    const Node* head = &pool.slots[index].head;
    for (const Node* node = head->next; node != nullptr && node != head; node = node->next) ++count;
    return count;
}

void denseMinute(benchmark::State& state, const RomA& romA, const RomB& romB) {
    const std::vector<bench::SongEvent> song = bench::denseSong();
    std::int64_t checksum = 0;
    for (auto _ : state) {
        Engine engine(romA, romB);
        bench::playSong(*engine.synth, song, [&](const auto& block) { checksum += block[0]; });
    }
    benchmark::DoNotOptimize(checksum);
    reportRealTime(state, bench::kSongSeconds);
    // Voices per block, counted on one run outside the timing: what a sound set's note lengths
    // cost the render.
    Engine engine(romA, romB);
    double voicesA = 0, voicesB = 0;
    int blocks = 0;
    bench::playSong(*engine.synth, song, [&](const auto&) {
        voicesA += soundingVoices(*engine.poolA, engine.synth->index);
        voicesB += soundingVoices(*engine.poolB, engine.synth->index);
        ++blocks;
    });
    state.counters["voices_a"] = voicesA / blocks;
    state.counters["voices_b"] = voicesB / blocks;
}

// Every node of both pools holds a note of `program` (two layers in pool A for the layered
// one) for ten seconds.
void steadyChords(benchmark::State& state, std::uint8_t program, unsigned modulation) {
    const TestRom rom;
    constexpr int kBlocks = 1000;
    std::array<std::int32_t, kBlockSamples> block{};
    for (auto _ : state) {
        state.PauseTiming();
        Engine engine(rom.poolA(), rom.poolB());
        for (unsigned channel = 0; channel < 16; ++channel) {
            if (channel < 8)
                engineDispatch(engine.synth.get(), kMessageControlChange, packEngineMessage(channel, 0, 117));
            engineDispatch(engine.synth.get(), kMessageControlChange,
                           packEngineMessage(channel, 1, modulation));
            engineDispatch(engine.synth.get(), kMessageProgramChange, packEngineMessage(channel, program));
        }
        for (unsigned i = 0; i < 32; ++i)
            engineDispatch(engine.synth.get(), kMessageNoteOn, packEngineMessage(i % 8, 40 + i, 100));
        for (unsigned i = 0; i < 72; ++i)
            engineDispatch(engine.synth.get(), kMessageNoteOn, packEngineMessage(8 + i % 8, 30 + i, 100));
        state.ResumeTiming();
        for (int i = 0; i < kBlocks; ++i) {
            synthesizeBlock(*engine.synth, block);
            benchmark::DoNotOptimize(block.data());
        }
    }
    reportRealTime(state, kBlocks * static_cast<double>(kBlockFrames) / 44100.0);
}

}  // namespace

// The dense minute over the test ROM's plain waveforms (short loops, wrapping often) and over
// the General MIDI sound set that the engine's library carries.
void denseMinuteTestRom(benchmark::State& state) {
    const TestRom rom;
    denseMinute(state, rom.poolA(), rom.poolB());
}

void denseMinuteSoundSet(benchmark::State& state) {
    const std::unique_ptr<rom::SoundSetRom> rom = rom::SoundSetRom::create<EngineVersion::V44>();
    if (!rom) {
        state.SkipWithError("the built-in sound set is damaged");
        return;
    }
    denseMinute(state, *rom->poolA(), rom->poolB());
}

BENCHMARK(denseMinuteTestRom)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(denseMinuteSoundSet)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(steadyChords, sine, TestRom::kSine, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(steadyChords, sine_vibrato, TestRom::kSine, 40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(steadyChords, layered, TestRom::kLayered, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(steadyChords, every_stage, TestRom::kFull, 40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
