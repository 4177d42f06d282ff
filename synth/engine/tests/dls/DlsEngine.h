#pragma once
// An engine over the test ROM whose pool A shows the DLS banks of a library, and measurements
// of what it renders.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "RenderFixture.h"
#include "synthengine/EngineDispatch.h"
#include "synthengine/SynthesizeBlock.h"
#include "synthengine/dls/DlsLoader.h"
#include "synthmidi/Midi.h"
#include "synthtest/EngineMessages.h"
#include "synthtest/TestRom.h"

namespace kel::synth::test {
using namespace kel::synth::engine;

class DlsEngine : public EngineMessages<DlsEngine> {
public:
    DlsEngine(const TestRom& rom, DlsLibrary& library, std::size_t nodesA = kPoolANodes)
        : dls(DlsVoicePool::create(rom.poolA(), kPoolATables44, nodesA, library)),
          poolB(createVoicePool(rom.poolB(), kPoolBTables44)),
          synth(createSynthInstance(dls ? &dls->pool() : nullptr, poolB.get(), 0, 72)) {
        if (synth) resetChannels(*synth);
    }

    SynthInstance* messageTarget() { return synth.get(); }

    // Moves the channel to a DLS bank (114 or 115) and selects the program.
    void select(unsigned channel, unsigned bank, unsigned number) {
        control(channel, midi::kBankSelect, bank);
        program(channel, number);
    }
    // At full velocity unless told.
    int noteOn(unsigned channel, unsigned key, unsigned velocity = 127) {
        return EngineMessages::noteOn(channel, key, velocity);
    }

    // The left channel of `blocks` blocks of synthesizeBlock.
    std::vector<double> render(int blocks) {
        std::vector<double> left;
        std::array<std::int32_t, kBlockSamples> block{};
        for (int i = 0; i < blocks; ++i) {
            synthesizeBlock(*synth, block);
            for (std::size_t s = 0; s < block.size(); s += 2) left.push_back(block[s]);
        }
        return left;
    }

    std::unique_ptr<DlsVoicePool> dls;
    std::unique_ptr<VoicePoolB> poolB;
    SynthInstancePtr synth;  // goes first: it holds slots in both pools
};

}  // namespace kel::synth::test
