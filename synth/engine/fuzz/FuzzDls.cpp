// Loads arbitrary bytes as a DLS bank. What loads must leave a ROM that pools can play without
// reading outside any sample, and playing every loaded instrument across the keyboard must stay
// inside the memory the loader made. The bank is then unloaded under a note that still sounds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "synthengine/EngineDispatch.h"
#include "synthengine/SynthesizeBlock.h"
#include "synthengine/dls/DlsLoader.h"
#include "synthtest/TestRom.h"

namespace {

using namespace kel::synth::engine;
using kel::synth::test::TestRom;

constexpr int kMaxPrograms = 6;
constexpr std::array<unsigned, 4> kKeys = {0, 45, 83, 127};

void send(SynthInstance& synth, unsigned type, unsigned channel, unsigned data1 = 0, unsigned data2 = 0) {
    engineDispatch(&synth, type, packEngineMessage(channel, data1, data2));
}

void render(SynthInstance& synth, int blocks) {
    std::array<std::int32_t, kBlockSamples> block{};
    for (int i = 0; i < blocks; ++i) synthesizeBlock(synth, block);
}

// Up to a few programs of each DLS bank, each on its own channel at a few keys. Drum kits are
// looked up by key, so their programs are played as keys.
void playEverything(DlsLibrary& library, SynthInstance& synth) {
    unsigned channel = 0;
    for (const std::uint8_t bank : {kDlsMelodicBank, kDlsDrumBank}) {
        int played = 0;
        for (int program = 0; program < 128 && played < kMaxPrograms; ++program) {
            if (!library.instrument(bank, program)) continue;
            ++played;
            send(synth, kMessageControlChange, channel, 0, bank);
            send(synth, kMessageProgramChange, channel, static_cast<unsigned>(program));
            if (bank == kDlsDrumBank) {
                send(synth, kMessageNoteOn, channel, static_cast<unsigned>(program), 100);
            } else {
                for (const unsigned key : kKeys) send(synth, kMessageNoteOn, channel, key, 1 + key % 127);
            }
            channel = (channel + 1) % 16;
        }
    }
    render(synth, 3);
    for (unsigned c = 0; c < 16; ++c)
        for (const unsigned key : kKeys) send(synth, kMessageNoteOff, c, key);
    render(synth, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TestRom rom;
    static const std::unique_ptr<VoicePoolB> poolB = createVoicePool(rom.poolB(), kPoolBTables44);

    DlsLibrary library;
    auto dls = DlsVoicePool::create(rom.poolA(), kPoolATables44, kPoolANodes, library);
    if (!dls || !poolB) __builtin_trap();
    SynthInstancePtr synth = createSynthInstance(&dls->pool(), poolB.get(), 0, 72);
    if (!synth) __builtin_trap();
    resetChannels(*synth);

    const DlsLoadResult result = loadDlsBank({data, size}, library);
    if (result == DlsLoadResult::Loaded || result == DlsLoadResult::PartiallyLoaded) {
        if (!romIsPlayable(*dls->pool().rom)) __builtin_trap();
        playEverything(library, *synth);
        // Unload under a sounding note: the note plays on from what the pool kept.
        send(*synth, kMessageControlChange, 0, 0, kDlsMelodicBank);
        send(*synth, kMessageNoteOn, 0, 60, 100);
        unloadDlsBanks(library);
        render(*synth, 2);
    }
    synth.reset();
    dls.reset();
    return 0;
}
